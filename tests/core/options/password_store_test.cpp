#include "core/options/password_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/options/proxy_password.h"
#include "core/project/file_utilities.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "platform/secret_service.h"
#include "platform/user_data_folder.h"
#include "support/message_box_recorder.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

using test_support::MessageBoxRecorder;
using test_support::TemporaryFolder;

// Set in the environment of a test that runs inside its own session with a keyring.
constexpr const char* kPrivateKeyring = "TUVARO_TEST_PRIVATE_KEYRING";

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Where no keyring runs (the tests' own session bus does not exist), passwords stay readable from
// the files and nothing that was stored is given up.
TEST(PasswordAtRestTest, WithoutAKeyringPasswordsStayInTheFilesAndReferencesAreKept) {
  if (std::getenv(kPrivateKeyring) != nullptr) GTEST_SKIP() << "runs without a keyring only";
  ASSERT_FALSE(platform::SecretServiceAvailable());
  MessageBoxRecorder boxes;

  TPasswordAtRest plain;
  EXPECT_EQ(ReadPasswordAtRest("from-file", plain), "from-file");
  EXPECT_FALSE(plain.inKeyring);

  // A file written where a keyring ran, read where none runs: the password cannot be read, and
  // saving must neither forget the reference nor write the (unknown) password as empty text.
  TPasswordAtRest unread{.reference = "0123abcd"};
  EXPECT_EQ(ReadPasswordAtRest("", unread), "");
  EXPECT_TRUE(unread.unread);
  EXPECT_FALSE(KeepPasswordAtRest("", "label", unread));
  EXPECT_EQ(unread.reference, "0123abcd");

  // A password typed now stays in the file, beside the reference the keyring will take it under.
  EXPECT_FALSE(KeepPasswordAtRest("typed", "label", unread));
  EXPECT_FALSE(unread.inKeyring);
  EXPECT_EQ(PasswordInFile("typed", unread), "typed");
  EXPECT_EQ(unread.reference, "0123abcd");

  SayOnceWhenPasswordsStayInFiles(nullptr);
  SayOnceWhenPasswordsStayInFiles(nullptr);
  ReadPasswordAtRest("", unread);
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, kPasswordsUnreadMessage);
  EXPECT_EQ(boxes.Boxes()[1].text, kPasswordsInFilesMessage);
}

// An old project file and options file with plain (or merely scrambled) passwords, then what a
// real keyring makes of them; runs inside a private D-Bus session with an unlocked GNOME Keyring.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetUserDataFolderOverride(folder_.Path()); }
  void TearDown() override {
    Projects().clear();
    platform::SetUserDataFolderOverride("");
  }

  std::string DataFile(const char* name) const { return folder_.File(name); }
  std::string Read(const char* name) const { return LoadStringFromFile(DataFile(name)); }

  // Loads `profiles` as the project file and an options file holding the proxy password
  // "proxy-secret", both as earlier versions wrote them: plain mail passwords, a scrambled proxy
  // password.
  void LoadFilesAsEarlierVersionsWrote(const std::string& profiles) {
    SaveStringToFile(DataFile("Profiles.txt"), profiles, false, false);
    SaveStringToFile(DataFile("Options.ini"),
                     "[TUVARO]\nProxyPassword=" + EncodeProxyPassword("proxy-secret") + "\n", false,
                     false);
    ASSERT_TRUE(LoadProjects());
    ASSERT_TRUE(LoadOptionsFrom(DataFile("Options.ini"), "TUVARO", {}));
  }

  TemporaryFolder folder_;
  MessageBoxRecorder boxes_;
};

// Runs this very test again inside `dbus-run-session` with a GNOME Keyring unlocked for it, in a
// private home, and returns its output; empty when the tools are not installed.
std::string RunInsidePrivateKeyring(const TemporaryFolder& home, int& status) {
  for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}) {
    if (access(tool, X_OK) != 0) return {};
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string output = home.File("output.txt");
  const std::string runtime = home.File("runtime");
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv(kPrivateKeyring, "1", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The one test runs whole, whatever shard of the suite this process is.
    for (const char* name :
         {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"}) {
      unsetenv(name);
    }
    const char* script =
        "printf %s tuvaro-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
        "exec \"$0\" \"$1\"";
    execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", "/bin/sh", "-c", script,
          self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(child, &status, 0);
  return LoadStringFromFile(output);
}

// Outside the private session, runs the current test again inside one and checks its outcome (a
// skip when the tools are missing or the keyring does not start). Sets `inside` when this is the
// inner run with a keyring answering, so that the caller goes on with the test.
void RunInPrivateKeyring(bool& inside) {
  inside = false;
  if (std::getenv(kPrivateKeyring) != nullptr) {
    if (!platform::SecretServiceAvailable()) GTEST_SKIP() << "no keyring could be started";
    inside = true;
    return;
  }
  TemporaryFolder home;
  int status = 0;
  const std::string output = RunInsidePrivateKeyring(home, status);
  if (output.empty()) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed: passwords in "
                    "the keyring are not tested here (see tools/debian-packages.txt)";
  }
  if (Contains(output, "no keyring could be started")) {
    GTEST_SKIP() << "GNOME Keyring did not start in a private session: " << output;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_TRUE(Contains(output, "[  PASSED  ] 1 test")) << output;
}

TEST_F(KeyringTest, PlainPasswordsMoveIntoTheKeyringAndTheFilesKeepOnlyReferences) {
  bool inside = false;
  RunInPrivateKeyring(inside);
  if (!inside) return;

  ASSERT_NO_FATAL_FAILURE(LoadFilesAsEarlierVersionsWrote(
      "# Site\r\nEmailPOPPassword:pop-secret\r\nEmailSMTPPassword:smtp-secret\r\n"
      "# Other\r\nEmailSMTPPassword:other-secret\r\n"));
  EXPECT_EQ(ProxyPassword, "proxy-secret");

  SaveProjects();
  ASSERT_TRUE(SaveOptions());

  for (const char* file : {"Profiles.txt", "Profiles.bak"}) {
    const std::string text = Read(file);
    for (const char* secret : {"pop-secret", "smtp-secret", "other-secret"}) {
      EXPECT_FALSE(Contains(text, secret)) << file << " still holds " << secret;
    }
    EXPECT_TRUE(Contains(text, "\r\nEmailSMTPPassword:\r\nEmailSMTPPasswordKeyring:")) << text;
  }
  const std::string options = Read("Options.ini");
  EXPECT_FALSE(Contains(options, EncodeProxyPassword("proxy-secret"))) << options;
  const std::string reference = Projects()[0]->EmailSMTPPasswordAtRest.reference;
  ASSERT_FALSE(reference.empty());
  EXPECT_NE(reference, Projects()[1]->EmailSMTPPasswordAtRest.reference);
  EXPECT_TRUE(boxes_.Boxes().empty());

  // A new run reads them back from the keyring.
  Projects().clear();
  ProxyPassword.clear();
  ASSERT_TRUE(LoadProjects());
  ASSERT_TRUE(LoadOptionsFrom(DataFile("Options.ini"), "TUVARO", {}));
  ASSERT_EQ(Projects().size(), 2u);
  EXPECT_EQ(Projects()[0]->EmailPOPPassword, "pop-secret");
  EXPECT_EQ(Projects()[0]->EmailSMTPPassword, "smtp-secret");
  EXPECT_EQ(Projects()[1]->EmailSMTPPassword, "other-secret");
  EXPECT_EQ(ProxyPassword, "proxy-secret");

  // A changed password replaces the item; a cleared one removes it.
  Projects()[0]->EmailSMTPPassword = "changed";
  Projects()[0]->EmailPOPPassword.clear();
  const std::string popReference = Projects()[0]->EmailPOPPasswordAtRest.reference;
  SaveProjects();
  EXPECT_FALSE(Contains(Read("Profiles.txt"), "changed"));
  EXPECT_EQ(platform::LookupSecret(reference).secret.value_or(""), "changed");
  EXPECT_FALSE(platform::LookupSecret(popReference).secret.has_value());
  Projects().clear();
  ASSERT_TRUE(LoadProjects());
  EXPECT_EQ(Projects()[0]->EmailSMTPPassword, "changed");
  EXPECT_EQ(Projects()[0]->EmailPOPPassword, "");
}

// Locks the keyring's default collection, as a session does after an automatic login.
void LockDefaultCollection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error != nullptr ? error->message : "");
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "");
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  EXPECT_EQ(error, nullptr) << error->message;
  EXPECT_TRUE(secret_collection_get_locked(collection));
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

// A keyring that runs but is locked (and cannot show its unlock prompt here) answers no secret:
// that must not read as "no password". The references stay in both files through a save and the
// user is told.
TEST_F(KeyringTest, ALockedKeyringChangesNothingStoredAndIsReported) {
  bool inside = false;
  RunInPrivateKeyring(inside);
  if (!inside) return;

  ASSERT_NO_FATAL_FAILURE(LoadFilesAsEarlierVersionsWrote(
      "# Site\r\nEmailPOPPassword:pop-secret\r\nEmailSMTPPassword:smtp-secret\r\n"));
  SaveProjects();
  ASSERT_TRUE(SaveOptions());
  const std::string projectsBefore = Read("Profiles.txt");
  const std::string smtpReference = Projects()[0]->EmailSMTPPasswordAtRest.reference;
  const std::string popReference = Projects()[0]->EmailPOPPasswordAtRest.reference;
  const std::string proxyReference = ProxyPasswordAtRest.reference;
  for (const std::string* reference : {&smtpReference, &popReference, &proxyReference}) {
    ASSERT_FALSE(reference->empty());
  }

  LockDefaultCollection();
  Projects().clear();
  ProxyPassword.clear();
  ASSERT_TRUE(LoadProjects());
  ASSERT_TRUE(LoadOptionsFrom(DataFile("Options.ini"), "TUVARO", {}));
  EXPECT_EQ(Projects()[0]->EmailSMTPPassword, "");
  EXPECT_EQ(ProxyPassword, "");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, kPasswordsUnreadMessage);

  SaveProjects();
  ASSERT_TRUE(SaveOptions());
  for (const char* file : {"Profiles.txt", "Profiles.bak"}) {
    const std::string text = Read(file);
    EXPECT_TRUE(Contains(text, "EmailSMTPPasswordKeyring:" + smtpReference)) << text;
    EXPECT_TRUE(Contains(text, "EmailPOPPasswordKeyring:" + popReference)) << text;
  }
  EXPECT_TRUE(Contains(Read("Options.ini"), "ProxyPasswordKeyring=" + proxyReference));

  // The project's block is written as it was before the keyring was locked.
  EXPECT_EQ(Read("Profiles.txt").substr(projectsBefore.find("# Site")),
            projectsBefore.substr(projectsBefore.find("# Site")));
}

}  // namespace
}  // namespace tuvaro::core
