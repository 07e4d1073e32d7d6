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
};

}  // namespace platform
