#pragma once

#include <QString>
#include <string>

#include "ui/progress/status_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace tuvaro::core {
class TStringList;
}

namespace tuvaro::ui {

// The first-start wizard: welcome, Internet connection and proxy, the own site with up to three
// competitors, and keywords. It writes the connection and proxy choices straight into the
// options; the main window reads the site, competitors and keywords from it to make the first
// project. Shown modeless while the main window handles events until WasExited() or IsFinished();
// the other windows are disabled meanwhile (TStatusWindow). Fetches the home page once, on a
// worker polled once a second, to suggest keywords. GUI thread only.
class TFirstStartWizardForm : public TStatusWindow {
  Q_OBJECT

 public:
  // The longest wait for the home page, in seconds.
  static constexpr int kFetchSeconds = 120;
  // The pages, in the order Next walks them.
  enum class TPage { kWelcome, kConnection, kURL, kKeywords };

  // Creation: "56 Kbps Modem" chosen (ConcurrentConnectionCount becomes 3), the proxy fields
  // from the options, placeholders in the URL edits, the first page.
  explicit TFirstStartWizardForm(QWidget* owner);

  bool WasExited() const { return Exited; }
  bool IsFinished() const { return Finished; }
  std::string GetURL() const;
  // Adds each competitor edit's text that is not its placeholder and is a valid URL ("http://"
  // put in front when it has no scheme).
  void GetCompetitors(core::TStringList& list) const;
  // Adds each comma-separated, trimmed, non-empty part of the keywords as part + "~1".
  void GetKeywords(core::TStringList& list) const;

  QLabel* Image1;
  QStackedWidget* dxPageControl1;
  QPushButton* ExitButton;
  QPushButton* BackButton;
  QPushButton* NextButton;
  QLabel* WelcomeLabel;
  QPlainTextEdit* LengthyMemo;
  QLabel* Step1Label;
  QLabel* ConnectionsLabel;
  QComboBox* ConnectionsComboBox;
  QCheckBox* UseProxyServerCheckBox;
  QRadioButton* ProxyHTTPRadioButton;
  QRadioButton* ProxySocks4RadioButton;
  QRadioButton* ProxySocks5RadioButton;
  QLabel* ProxyServerLabel;
  QLineEdit* ProxyServerEdit;
  QLabel* ProxyPortLabel;
  QLineEdit* ProxyPortEdit;
  QLabel* ProxyUsernameLabel;
  QLineEdit* ProxyUsernameEdit;
  QLabel* ProxyPasswordLabel;
  QLineEdit* ProxyPasswordEdit;
  QLabel* Step2Label;
  QLabel* URLLabel;
  QLineEdit* URLEdit;
  QLabel* TestingURLLabel;
  // Beside the address box: why Next stays unavailable for what the box holds.
  QLabel* URLProblemLabel;
  QProgressBar* ProgressBar1;
  QLabel* CompetitorLabel;
  QLineEdit* Competitor1Edit;
  QLineEdit* Competitor2Edit;
  QLineEdit* Competitor3Edit;
  QLabel* Step3Label;
  QPlainTextEdit* KeywordsExplanationMemo;
  QPlainTextEdit* KeywordsMemo;

 protected:
  // Closing the wizard by the window manager's close button is Exit: the program waits for an
  // answer and must not be left without one. While the home page is fetched (Exit disabled) the
  // wizard stays open.
  void reject() override;

 private:
  void CreateWelcomePage();
  void CreateConnectionPage();
  void CreateURLPage();
  void CreateKeywordsPage();
  void CreateButtons();
  void ConnectControls();
  void TakeProxyOptions();

  void UpdateButtons();
  void ConnectionsComboBoxChange();
  void UseProxyServerCheckBoxClick();
  void BackButtonClick();
  void ExitButtonClick();
  void NextButtonClick();
  // Writes the proxy choices into the options; an empty server switches the proxy off.
  void StoreProxyOptions();
  // Fetches the home page and offers its META keywords; moves to the keyword page either way.
  void TestURLAndOfferKeywords();
  void SetFetching(bool fetching);
  // True with the page text (empty after the time limit); false after a message.
  bool FetchPage(const std::string& url, std::string& text);
  bool KeywordInMemo(const std::string& keyword) const;
  TPage CurrentPage() const;
  void ShowPage(TPage page);

  bool Exited = false;
  bool Finished = false;
  QString keywordsExplanation_;
};

}  // namespace tuvaro::ui
