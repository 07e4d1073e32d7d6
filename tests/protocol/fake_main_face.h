// A recorder in place of the main window: messages, Commstat, displays, lamps, lists, pages,
// the address list and the engineering window's notes.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/main_face.h"
#include "tests/protocol/fake_parameter_entries.h"

namespace testsupport {

// Keeps the message texts in order and returns at once, so a test runs on without an operator to
// close a box.
class RecordingMessages : public platform::MessageSink {
 public:
  void showMessage(const std::string& text) override {
    // The text is stored before the hook runs, so whileShown already finds its own message at the
    // end of texts. The hook is tested first because calling an empty std::function throws.
    texts.push_back(text);
    if (whileShown) whileShown(text);
  }
  // Goes through showMessage, so a line error lands in both lists and also runs whileShown, which
  // by then finds it in lineErrors.
  void showLineError(const std::string& text) override {
    lineErrors.push_back(text);
    showMessage(text);
  }
  std::vector<std::string> texts;       // every message, line errors included
  std::vector<std::string> lineErrors;  // those about a reply
  std::function<void(const std::string&)> whileShown;  // runs as if inside the modal box
};

// Stands in for the window by storing what the code under test writes and answering reads from
// public fields that a test sets beforehand.
class FakeMainFace : public protocol::MainFace {
 public:
  FakeMainFace() {
    // setLampColor never adds a lamp, so each name must exist from here on: Shape1 to Shape21 in
    // lime, then four outputs and four inputs in green.
    for (int n = 1; n <= 21; ++n) lamps["Shape" + std::to_string(n)] = protocol::clLime;
    for (int n = 1; n <= 4; ++n) lamps["Shape_DO" + std::to_string(n)] = protocol::clGreen;
    for (int n = 1; n <= 4; ++n) lamps["Shape_DI" + std::to_string(n)] = protocol::clGreen;
  }

  // The entry calls are handed to entries, which throws std::out_of_range for a name without a
  // definition.
  std::string entryText(const std::string& name) const override { return entries.entryText(name); }
  int entryItemIndex(const std::string& name) const override { return entries.entryItemIndex(name); }
  void setEntryText(const std::string& name, const std::string& text) override { entries.setEntryText(name, text); }
  void setRzPageControl3Page(int page) override { entries.setRzPageControl3Page(page); }

  platform::MessageSink& messages() override { return box; }
  void setCommstatEnabled(bool enabled) override { commstat = enabled; }
  // Unlike a lamp, a display needs no earlier entry: a name is added at its first write, and a
  // later write replaces the text.
  void setDisplayText(const std::string& name, const std::string& text) override { displays[name] = text; }
  // Walks the map instead of using find because the keys are case-sensitive: "shape_do1" must
  // still reach Shape_DO1. An unknown name gives false and changes nothing.
  bool setLampColor(const std::string& name, protocol::TColor color) override {
    for (auto& [lamp, colour] : lamps)
      if (sameIgnoringCase(lamp, name)) {
        colour = color;
        return true;
      }
    return false;
  }
  void setListLines(const std::string& name, const std::vector<std::string>& lines) override { lists[name] = lines; }
  int RzPageControl4ActivePage() const override { return rzPageControl4Page; }
  int DO_IDItemIndex() const override { return doId; }
  int DO_STATEItemIndex() const override { return doState; }
  void processPendingEvents() override {
    // Counted before the hook, so onPendingEvents sees 1 during the first run.
    ++pendingEventRuns;
    if (onPendingEvents) onPendingEvents();
  }
  void cyclicRequestLeft(std::uint64_t sent) override { cyclicRequests.push_back(sent); }
  std::string cidText() const override { return cid; }
  void noteForEngineering(const protocol::EngineeringNote& note) override { notes.push_back(note); }

  // The status lines noted, in order.
  std::vector<std::string> statuses() const {
    // Notes without a status are skipped, so positions here need not match those in notes.
    std::vector<std::string> out;
    for (const auto& note : notes)
      if (note.status) out.push_back(*note.status);
    return out;
  }

  FakeParameterEntries entries;
  RecordingMessages box;
  std::vector<std::uint64_t> cyclicRequests;  // the send numbers cyclicRequestLeft was told
  std::optional<bool> commstat;  // unset until the code under test touches it
  std::map<std::string, std::string> displays;
  std::map<std::string, protocol::TColor> lamps;
  std::map<std::string, std::vector<std::string>> lists;
  int rzPageControl4Page = 0;
  int doId = 0;
  int doState = 0;
  int pendingEventRuns = 0;
  std::string cid = "001";
  std::vector<protocol::EngineeringNote> notes;
  std::function<void()> onPendingEvents;

 private:
  static bool sameIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because this std::equal takes no end for b. The casts matter as
    // tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
};

}  // namespace testsupport
