// The narrow face of the main window TFrmMain through which the protocol layer reads the
// operator's choices and shows what the controller answered. The window implements it;
// tests implement it with recorders.
//
// How TFrmMain's handlers reach the layer (each a thin wrapper over its face):
//   the buttons of the command catalogue  protocol::sendCatalogueCommand(face, row.control)   requests.h
//   the "写" buttons of the writes         protocol::writeParameters(face, member.control)     requests.h
//     (the window binds every row of both tables to the button it names; these, the DO
//     switch, the single read and the writes go to the address cid shows when they leave:
//     sendToChosenAddress)
//   RzBitBtn8Click, RzBitBtn38Click        protocol::RzBitBtn8Click(face), protocol::RzBitBtn38Click(face)
//   RzBitBtn16Click (BitBtn1 too)          apply protocol::RzBitBtn16Click(RzBitBtn16 caption, cid text)
//   Timer1Timer                            protocol::Timer1Timer(face)
//   ProcessResponse                        protocol::ProcessResponse(face)   responses.h, decoders.h
//   WMCommRxChar                           commlink::WMCommRxChar(host)      link/rx_drain.h
//   RzBitBtn13Click, RzBitBtn29Click, Cbox_109Change
//                                          settings::SaveMeterSettings / LoadMeterSettings / showWorkingModePage
//                                          (settings/meter_settings.h; the entries are built from
//                                          parameterEntryDefinitions())
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "protocol/engineering_note.h"
#include "protocol/colors.h"
#include "settings/meter_settings.h"

namespace protocol {

// Every name passed in is one the window has; the lamps are the only controls that may be
// asked for by a name that matches none (see setLampColor).
class MainFace : public settings::ParameterEntries {
 public:
  // The window's message box ("提示", one OK); every message to the operator goes here.
  virtual platform::MessageSink& messages() = 0;

  // Commstat's enabled flag: enabled shows the green glyph, disabled the red one.
  virtual void setCommstatEnabled(bool enabled) = 0;

  // Assigns the Text of the seven-segment display of this name ("labUA", "LED_156").
  virtual void setDisplayText(const std::string& name, const std::string& text) = 0;

  // Sets the brush colour of the lamp whose component name equals this one without regard
  // to case ("shape7" finds Shape7, "Shape_DO1"). Returns false, changing nothing, when no
  // component has that name; the caller turns that into the error the decoders raise.
  virtual bool setLampColor(const std::string& name, TColor color) = 0;

  // Replaces every line of the harmonic list box of this name ("hwlist_a" ... "hwlist_c1").
  virtual void setListLines(const std::string& name, const std::vector<std::string>& lines) = 0;

  // The page RzPageControl4 shows: 0 basic quantities, 1 energy, 2 harmonics; -1 for none.
  virtual int RzPageControl4ActivePage() const = 0;

  // Item indexes of the radio groups DO_ID (DO1..DO4) and DO_STATE (ON, OFF).
  virtual int DO_IDItemIndex() const = 0;
  virtual int DO_STATEItemIndex() const = 0;

  // Runs the window events that are waiting, once, then returns (ProcessMessages). Timer
  // ticks, clicks and receptions may run inside it.
  virtual void processPendingEvents() = 0;

  // Bracket the changes of one decoded reply, so that the face shows them together: the
  // window repaints its displays and lamps once as endUpdate is called, not once each. Every
  // beginUpdate is followed by one endUpdate, also when applying the decode fails.
  virtual void beginUpdate() {}
  virtual void endUpdate() {}

  // The text of the address list cid as it is now ("001" ... "254"). Every request but the
  // cyclic one goes to this address when it leaves. A face without an address list answers
  // the address of the latest toggle press (MeterID).
  virtual std::string cidText() const;

  // The engineering window's share of a request or a response: its status line, the trend,
  // the harmonic chart. A face without that window drops it.
  virtual void noteForEngineering(const EngineeringNote& note) { (void)note; }

  // A tick's cyclic request has left as the link's send number `sent` (TCommTrm::sendCount),
  // before the tick runs the waiting events in which its answer may be judged. The window
  // counts the answers missed; nothing else needs it.
  virtual void cyclicRequestLeft(std::uint64_t sent) { (void)sent; }

  // A request waits for the line to be quiet (a held tick, a button's request that came while a
  // reply was arriving): the face looks again once the line may be quiet (mustWaitForQuiet,
  // then sendWaitingRequest or sendHeldTick), as it does at the end of each drain. A face
  // without a loop of its own drops it.
  virtual void requestWaitsForQuiet() {}
};

}  // namespace protocol
