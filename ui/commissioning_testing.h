// The commissioning panel's questions to the operator, which tests answer instead.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QPrinter;
class QWidget;

namespace ui {

struct CommissioningPrompts {
  // A file to open, or (save) to save under, starting at `suggested`; empty for 取消.
  std::function<QString(QWidget* owner, const QString& title, const QString& suggested, bool save)> chooseFile;
  // 确定 true, 取消 false.
  std::function<bool(QWidget* owner, const QString& title, const QString& text)> confirm;
  // One line of text, nothing for 取消.
  std::function<std::optional<QString>(QWidget* owner, const QString& title, const QString& label, const QString& text)>
      askText;
  // The index of the choice, -1 for 取消.
  std::function<int(QWidget* owner, const QString& title, const QString& text, const QStringList& choices)> choose;
  // The print dialog on `printer`: true for 打印, false for 取消.
  std::function<bool(QWidget* owner, QPrinter& printer)> choosePrinter;
};

// Replaces the dialogs; null puts the real ones back.
void setCommissioningPromptsForTesting(const CommissioningPrompts* prompts);

}  // namespace ui
