// capctl-read without the window's libraries: report says it cannot draw.
namespace cli {

void installReportWriter() {}

}  // namespace cli
