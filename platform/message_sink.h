// The seam through which every message to the operator leaves the layers below the window.
#pragma once

#include <string>

namespace platform {

// A modal box owned by the main window, titled "提示", one OK button, no icon. The call
// returns once the operator has closed the box. Texts are UTF-8.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void showMessage(const std::string& text) = 0;
  // A reply that failed its checks. Replies keep coming while a box is open, each with a text
  // of its own (a reply cut at a different byte every cycle), so a window shows at most one
  // such box and a further one only changes its text; it may then return at once.
  virtual void showLineError(const std::string& text) { showMessage(text); }
};

}  // namespace platform
