#pragma once

#include <QDialog>
#include <QLineEdit>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/options/colour_utilities.h"
#include "core/qt/open_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QTextEdit;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace tuvaro::ui {

// The hot-key box: takes a key pressed together with Shift, Ctrl or Alt and shows it; a key
// without any of them is not taken. Holds the stored short-cut code (ui/support/hot_key.h) and the
// modifier set in the hot-key coding (core/options/hot_key_modifiers.h).
class THotKeyEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit THotKeyEdit(QWidget* parent);

  void SetHotKey(int shortCut, int modifiers);
  int HotKey() const { return hotKey_; }
  int Modifiers() const { return modifiers_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int hotKey_ = 0;
  int modifiers_ = 0;
};

// "Options": the program-wide options (mail check, removal prompt, grid colour, find maximum,
// connections and proxy, browser and hot-key program, search-engine connect modes, update
// interval). Reads the option variables when created and writes them back only with OK; OK is
// refused while every listed search engine is switched off. The caller saves the options file.
// Created, shown modally and freed by the main window; main thread only.
class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // The pages, in tab order.
  enum class TPage { kGeneral, kInternetConnection, kApplications, kSearchEngines, kUpdates };

  explicit TOptionsForm(QWidget* owner);

  void ShowPage(TPage page);
  // The General page's "Check email messages" box, which the main window focuses on opening.
  QCheckBox* EmailCheckBox() const { return CheckEmailCheckBox; }

  // Asks for a colour starting at `start` (the full colour dialog): the choice, or nothing on
  // Cancel. Replaceable for tests.
  std::function<std::optional<core::TColor>(core::TColor start)> ChooseColor;
  // Asks for a program file with the prepared dialog: the chosen file, or nothing on Cancel.
  // Replaceable for tests.
  std::function<std::optional<std::string>(const core::TOpenDialog& dialog)> ChooseProgram;

  // Event handlers (public so that tests drive them as the user would).
  void OKButtonClick();
  // False (after telling the user and showing the engines) while no search engine may be used.
  bool FormCloseQuery();
  void HelpButtonClick();
  void ColumnColorComboBoxChange();
  void UseProxyServerCheckBoxClick();
  void SelectWebBrowserButtonClick();
  void SelectAnotherAppButtonClick();
  core::TColor SwatchColor() const { return swatchColor_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateGeneralPage();
  void CreateConnectionPage();
  void CreateApplicationsPage();
  void CreateSearchEnginesPage();
  void CreateUpdatesPage();
  void CreateButtons();
  void FormCreate();
  void FillColorList();
  void FillSearchEngines();
  void SetSwatchColor(core::TColor colour);
  void UpdateProxyControls();
  void SelectProgram(QLineEdit* edit);
  void WriteSearchEngineModes();
  bool AnySearchEngineUsed() const;

  QTabWidget* PageControl1 = nullptr;
  QCheckBox* CheckEmailCheckBox = nullptr;
  QCheckBox* AskBeforeRemovingWebSiteCheckBox = nullptr;
  QComboBox* ColumnColorComboBox = nullptr;
  QLabel* ColumnColorPaintBox = nullptr;
  QLineEdit* FindEdit = nullptr;
  QComboBox* ConnectionsComboBox = nullptr;
  QCheckBox* UseProxyServerCheckBox = nullptr;
  QRadioButton* ProxyHTTPRadioButton = nullptr;
  QRadioButton* ProxySocks4RadioButton = nullptr;
  QRadioButton* ProxySocks5RadioButton = nullptr;
  QLineEdit* ProxyServerEdit = nullptr;
  QLineEdit* ProxyPortEdit = nullptr;
  QLineEdit* ProxyUsernameEdit = nullptr;
  QLineEdit* ProxyPasswordEdit = nullptr;
  std::vector<QLabel*> proxyServerLabels_;
  std::vector<QLabel*> proxyLoginLabels_;
  QLineEdit* WebBrowserPathEdit = nullptr;
  QLineEdit* AnotherAppEdit = nullptr;
  THotKeyEdit* AnotherAppHotKey = nullptr;
  QTreeWidget* SETreeList = nullptr;
  QTextEdit* SearchEnginesMemo = nullptr;
  QComboBox* UpdateComboBox = nullptr;
  QTextEdit* UpdateMemo = nullptr;

  core::TOpenDialog OpenDialog1;
  core::TColor customColor_ = 0;
  core::TColor swatchColor_ = 0;
  // Set while the colour list is filled, so its change signals choose nothing.
  bool fillingColors_ = false;
};

}  // namespace tuvaro::ui
