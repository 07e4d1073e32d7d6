// The three output formats.
#include "cli/output.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace cli {

// Turns readings, write results and failures into text, CSV or JSON lines, in the format the
// printer was built with. Whatever goes out is stamped with local time where the mode asks for it
// and flushed at once, so a pipe or log is up to date after each record. Text and CSV print a
// quantity's ready-made text, while JSON goes through a visitor over its typed value. The CSV
// header flag is the one state that changes between calls, and readings and writes share it.
std::string localTimeText(TimePoint time, const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string isoTimestamp(TimePoint time) {
  // %z gives +0800; ISO-8601 as spreadsheets read it wants +08:00.
  std::string s = localTimeText(time, "%Y-%m-%dT%H:%M:%S%z");
  // size() - 2 is the spot between the offset's hours and minutes. The length check guards that
  // subtraction, which would wrap on a text shorter than two characters.
  if (s.size() >= 5) s.insert(s.size() - 2, ":");
  return s;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Taken as unsigned because char may be signed: a UTF-8 byte such as 0xE5 would then be
    // negative, pass the test for < 0x20 and be escaped as a control.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  // A quote inside the field is doubled, so 5" pipe becomes "5"" pipe" with the outer quotes.
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

namespace {

// std::visit picks the overload by the type the quantity holds. A type added to the variant needs
// its own overload, since a plain integer would otherwise convert to bool and print as on or off.
struct JsonOf {
  // A number as its exact decimal, a JSON number as it stands: "-1.0", "0.980".
  std::string operator()(const protocol::Scaled& number) const { return number.text(); }
  std::string operator()(const protocol::StepSet& steps) const {
    std::string list;
    for (const int n : stepNumbers(steps)) list += (list.empty() ? "" : ",") + std::to_string(n);
    return "[" + list + "]";
  }
  std::string operator()(bool on) const { return jsonString(stateText(on)); }
  // The parameter file's number or stable key.
  std::string operator()(const protocol::ParameterValue& v) const {
    const std::string key = protocol::valueKey(*protocol::parameterDefinition(v.key), v.value);
    // A key that is just the value's decimal goes out as a bare JSON number, 380 for 380; a key
    // that differs from it is a name and needs quotes.
    return key == std::to_string(v.value) ? key : jsonString(key);
  }
};

std::string jsonValue(const Quantity::Value& value) { return std::visit(JsonOf{}, value); }

}  // namespace

Printer::Printer(Format format, std::ostream& out, std::ostream& err, Mode mode)
    : format_(format), out_(out), err_(err), mode_(mode) {}

void Printer::reading(TimePoint time, int address, const Reading& reading) {
  if (mode_ == Mode::Serve) return;
  const std::string when = isoTimestamp(time);
  switch (format_) {
    case Format::Text: {
      out_ << when << "  address " << address << "  " << readingTitle(reading.choice) << "\n";
      // A first pass finds the longest label so that the values line up: with a width of 10, a
      // label of 7 gets 5 spaces. The width is never below a label's size, so the subtraction
      // cannot wrap.
      std::size_t width = 0;
      for (const Quantity& q : reading.quantities) width = std::max(width, q.label.size());
      for (const Quantity& q : reading.quantities) {
        // An empty list (no step switched in) still shows a value.
        out_ << "  " << q.label << std::string(width - q.label.size() + 2, ' ') << (q.text.empty() ? "none" : q.text);
        if (!q.unit.empty()) out_ << " " << q.unit;
        out_ << "\n";
      }
      break;
    }
    case Format::Csv: {
      // The columns are named after the first reading's keys, once per Printer. Later rows must
      // hold the same quantities in the same order to fit under them.
      if (!csvHeaderDone_) {
        out_ << "time,address";
        for (const Quantity& q : reading.quantities) out_ << "," << csvField(q.key);
        out_ << "\n";
        csvHeaderDone_ = true;
      }
      out_ << when << "," << address;
      for (const Quantity& q : reading.quantities) out_ << "," << csvField(q.text);
      out_ << "\n";
      break;
    }
    case Format::Json: {
      out_ << "{\"time\":" << jsonString(when) << ",\"address\":" << address
           << ",\"reading\":" << jsonString(readingTitle(reading.choice));
      for (const Quantity& q : reading.quantities) out_ << "," << jsonString(q.key) << ":" << jsonValue(q.value);
      out_ << "}\n";
      break;
    }
  }
  out_.flush();
}

void Printer::written(TimePoint time, int address, const std::string& write, const std::string& requests) {
  const std::string when = isoTimestamp(time);
  switch (format_) {
    case Format::Text:
      out_ << when << "  address " << address << "  " << write << " done: " << requests << "\n";
      break;
    case Format::Csv:
      if (!csvHeaderDone_) {
        out_ << "time,address,write,requests\n";
        csvHeaderDone_ = true;
      }
      out_ << when << "," << address << "," << csvField(write) << "," << csvField(requests) << "\n";
      break;
    case Format::Json:
      out_ << "{\"time\":" << jsonString(when) << ",\"address\":" << address << ",\"write\":" << jsonString(write)
           << ",\"requests\":" << jsonString(requests) << "}\n";
      break;
  }
  out_.flush();
}

void Printer::failure(TimePoint time, int address, const std::string& what, const std::string& problem) {
  failureLine(time, "address " + std::to_string(address) + ", " + what + ": " + problem);
}

void Printer::failure(TimePoint time, const std::string& problem) { failureLine(time, problem); }

void Printer::failureLine(TimePoint time, const std::string& line) {
  // A free-form line among CSV or JSON records would break a program that reads them, so only the
  // text format keeps failures in the stream.
  if (format_ == Format::Text && mode_ == Mode::Watch) {
    out_ << isoTimestamp(time) << "  " << line << "\n";
    out_.flush();
    return;
  }
  err_ << "capctl-read: " << (mode_ == Mode::Once ? std::string() : isoTimestamp(time) + " ") << line << "\n";
  err_.flush();
}

}  // namespace cli
