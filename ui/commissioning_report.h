// The commissioning report 调试报告 as a PDF of two A4 pages, drawn with Qt's own PDF writer and
// the CJK font embedded.
#pragma once

#include <QString>

#include "protocol/commissioning.h"

class QPainter;
class QPrinter;

namespace ui {

// Both pages on `painter` (a PDF writer or a printer), whose device is A4.
void paintCommissioningReport(QPainter& painter, const protocol::CommissioningData& data);

// The PDF saved whole at `path` (a temporary beside it, renamed once complete). Empty when
// done; otherwise "报告保存失败：<path>（<why>）".
QString writeCommissioningReport(const protocol::CommissioningData& data, const QString& path);

// The same two pages on a printer the print dialog has set up, on A4 and at the same places on
// the paper as in the PDF. Empty when done; otherwise "报告打印失败：<why>".
QString printCommissioningReport(const protocol::CommissioningData& data, QPrinter& printer);

}  // namespace ui
