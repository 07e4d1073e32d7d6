// TAboutBox: the about box, created hidden at start and shown again at every request; it also
// tells which settings file the program uses.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  void OKButtonClick();
  // Shows the settings file in use; run again each time the box is shown.
  void ShowSettingsFile();

  QFrame* Panel1 = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QPushButton* OKButton = nullptr;
  // Beside the version: the programs' licence, its whole statement in the tooltip.
  QLabel* License = nullptr;
  QLabel* SettingsFileCaption = nullptr;
  // The path, broken after its slashes to fit the panel; the whole path is its tool tip.
  QLabel* SettingsFile = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The one about box of the program, made by the program entry; it lives until the end.
extern TAboutBox* AboutBox;
