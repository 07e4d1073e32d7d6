// An X server of the test's own (Xvfb on a display it picks itself), the pixels of its root
// window as the server holds them, the top-level windows of a program, and clicks.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

typedef struct _XDisplay Display;

namespace screentest {

class XScreen {
 public:
  // Starts Xvfb with -displayfd, so that it takes a display that is free, and connects to it;
  // started() is false (with the reason in failure()) when either did not happen.
  explicit XScreen(const std::filesystem::path& folder);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool started() const { return display_ != nullptr; }
  const std::string& failure() const { return failure_; }
  // ":N", for the DISPLAY of the programs started on it.
  const std::string& name() const { return name_; }

  // The root window's pixels in `area` (screen coordinates), read from the server.
  QImage grab(const QRect& area) const;
  // The client area of a viewable top-level window whose WM_CLASS names `program` and whose
  // size is `size`, in screen coordinates.
  std::optional<QRect> findWindow(const std::string& program, const QSize& size) const;
  // A press and release of the left button at `at`, screen coordinates.
  void click(const QPoint& at) const;

 private:
  std::unique_ptr<testsupport::ChildProcess> server_;
  Display* display_ = nullptr;
  std::string name_;
  std::string failure_;
};

}  // namespace screentest
