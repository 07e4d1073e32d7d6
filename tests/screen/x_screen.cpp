// The test's X server: Xvfb started with -displayfd, read back through Xlib, clicked with XTest.
#include "tests/screen/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace screentest {

namespace {

// The number Xvfb writes to the descriptor once it listens, or empty after the deadline.
std::string readDisplayNumber(int fd, std::chrono::milliseconds deadline) {
  std::string text;
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

// Xlib's own handler ends the process on a refused request, which would leave the tool and
// the server behind without the test's clean-up; a refused request shows as a missing image.
int keepGoing(Display*, XErrorEvent*) { return 0; }

}  // namespace

XScreen::XScreen(const std::filesystem::path& folder) {
  XSetErrorHandler(keepGoing);
  int fds[2];
  if (::pipe(fds) != 0) {
    failure_ = "no pipe for -displayfd";
    return;
  }
  // The write end is inherited by Xvfb; the read end is ours alone.
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  server_ = std::make_unique<testsupport::ChildProcess>(
      "Xvfb", std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
      folder);
  ::close(fds[1]);
  const std::string number = server_->started() ? readDisplayNumber(fds[0], std::chrono::seconds(60)) : "";
  ::close(fds[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    failure_ = "Xvfb did not start: " + server_->output();
    return;
  }
  name_ = ":" + number;
  for (int i = 0; i < 200 && !display_; ++i) {
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!display_) failure_ = "Xvfb on " + name_ + " does not answer";
}

XScreen::~XScreen() {
  if (display_) XCloseDisplay(display_);
}

QImage XScreen::grab(const QRect& area) const {
  QImage image(area.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  // The server refuses a request that reaches past the root window: what lies off the screen
  // stays black, as nobody can see it either.
  const QRect root(0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_)));
  const QRect visible = area.intersected(root);
  if (visible.isEmpty()) return image;
  XImage* shot = XGetImage(display_, DefaultRootWindow(display_), visible.x(), visible.y(),
                           static_cast<unsigned>(visible.width()), static_cast<unsigned>(visible.height()), AllPlanes, ZPixmap);
  if (!shot) return {};
  const QPoint offset = visible.topLeft() - area.topLeft();
  for (int y = 0; y < visible.height(); ++y)
    for (int x = 0; x < visible.width(); ++x)
      image.setPixel(offset.x() + x, offset.y() + y, static_cast<QRgb>(0xFF000000u | (XGetPixel(shot, x, y) & 0x00FFFFFFu)));
  XDestroyImage(shot);
  return image;
}

std::optional<QRect> XScreen::findWindow(const std::string& program, const QSize& size) const {
  Window root = DefaultRootWindow(display_);
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, root, &rootReturn, &parent, &children, &count)) return std::nullopt;
  std::optional<QRect> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (attributes.width != size.width() || attributes.height != size.height()) continue;
    XClassHint hint{};
    if (!XGetClassHint(display_, children[i], &hint)) continue;
    const bool named = (hint.res_name && program == hint.res_name) || (hint.res_class && program == hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!named) continue;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
    found = QRect(x, y, attributes.width, attributes.height);
  }
  if (children) XFree(children);
  return found;
}

void XScreen::click(const QPoint& at) const {
  XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

}  // namespace screentest
