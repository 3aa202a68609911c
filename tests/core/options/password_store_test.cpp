#include "core/options/password_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Set, in the environment of a second run of a test inside the same private session, to the data
// folder the first run left: that run is the program's next start.
constexpr const char* kNextStartFolder = "TUVARO_TEST_NEXT_START_FOLDER";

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
  void SetUp() override {
    const char* nextStart = std::getenv(kNextStartFolder);
    dataFolder_ = nextStart != nullptr ? nextStart : folder_.Path();
    platform::SetUserDataFolderOverride(dataFolder_);
  }
  void TearDown() override {
    Projects().clear();
    platform::SetUserDataFolderOverride("");
  }

  std::string DataFile(const char* name) const { return dataFolder_ + "/" + name; }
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
  std::string dataFolder_;  // folder_, or the one of the run before a next start
  MessageBoxRecorder boxes_;
};

// The keyring's prompts (to unlock a collection, to create one) go to this stand-in for the
// desktop's prompter, which notes each one in a file and then fails: for the keyring, the user has
// dismissed the prompt. Without it, a display in the environment would show real prompts.
void InstallDismissingPrompter(const TemporaryFolder& home) {
  const std::string script = home.File("prompter.sh");
  SaveStringToFile(script, "#!/bin/sh\necho asked >> '" + home.File("prompts.txt") + "'\nexit 1\n",
                   false, false);
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string services = home.File("data/dbus-1/services");
  std::filesystem::create_directories(services);
  SaveStringToFile(services + "/org.gnome.keyring.SystemPrompter.service",
                   "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=" + script + "\n",
                   false, false);
}

// How many prompts the keyring has shown in this private session.
std::size_t PromptsShown() {
  const std::string prompts = std::string(std::getenv("HOME")) + "/prompts.txt";
  if (!std::filesystem::exists(prompts)) return 0;
  const std::string text = LoadStringFromFile(prompts);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Runs the current test alone in a child process, its output going to `output`; `launch` sets the
// child's environment and execs. Returns the output and sets `status`.
template <typename Launch>
std::string RunThisTestInChild(const std::string& output, int& status, Launch launch) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    // The one test runs whole, whatever shard of the suite this process is.
    for (const char* name :
         {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"}) {
      unsetenv(name);
    }
    launch(self, filter);
    _exit(127);
  }
  waitpid(child, &status, 0);
  return LoadStringFromFile(output);
}

// How the private session's keyring starts: with its default collection made and unlocked (as
// after a login), or with none yet (the first store asks the user to create one).
enum class KeyringStart { Unlocked, WithoutCollection };

// Runs this very test again inside `dbus-run-session` with a GNOME Keyring started as `start`
// says, in a private home, and returns its output; empty when the tools are not installed.
std::string RunInsidePrivateKeyring(const TemporaryFolder& home, KeyringStart start, int& status) {
  for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}) {
    if (access(tool, X_OK) != 0) return {};
  }
  const std::string runtime = home.File("runtime");
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  InstallDismissingPrompter(home);
  return RunThisTestInChild(
      home.File("output.txt"), status, [&](const std::string& self, const std::string& filter) {
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv(kPrivateKeyring, "1", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Without a start of its own, the bus starts the keyring at the first call, with no
        // collection.
        const char* script =
            start == KeyringStart::Unlocked
                ? "printf %s tuvaro-test | gnome-keyring-daemon --unlock --components=secrets "
                  ">/dev/null; exec \"$0\" \"$1\""
                : "exec \"$0\" \"$1\"";
        execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", "/bin/sh", "-c", script,
              self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
      });
}

// Inside the private session, runs this very test again as the program's next start on the data
// folder `folder`, and checks that it passed.
void RunAgainAsNextStart(const std::string& folder) {
  int status = 0;
  const std::string output = RunThisTestInChild(
      std::string(std::getenv("HOME")) + "/next-start.txt", status,
      [&](const std::string& self, const std::string& filter) {
        setenv(kNextStartFolder, folder.c_str(), 1);
        execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
      });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_TRUE(Contains(output, "[  PASSED  ] 1 test")) << output;
}

// Outside the private session, runs the current test again inside one and checks its outcome (a
// skip when the tools are missing or the keyring does not start). Sets `inside` when this is the
// inner run with a keyring answering, so that the caller goes on with the test.
void RunInPrivateKeyring(bool& inside, KeyringStart start = KeyringStart::Unlocked) {
  inside = false;
  if (std::getenv(kPrivateKeyring) != nullptr) {
    if (!platform::SecretServiceAvailable()) GTEST_SKIP() << "no keyring could be started";
    inside = true;
    return;
  }
  TemporaryFolder home;
  int status = 0;
  const std::string output = RunInsidePrivateKeyring(home, start, status);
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

// Ends the session's keyring service and starts a new one, which loads the keyring from disk
// locked, as at the start of a session without an automatic unlock.
void RestartKeyringService() {
  ASSERT_EQ(std::system("gnome-keyring-daemon --replace --components=secrets --daemonize "
                        ">/dev/null 2>&1"),
            0);
}

// How the keyring came to be locked when the program starts: locked while its service ran, or
// loaded locked by a service that has just started (which finds no item by its attributes then).
enum class Locking { WhileRunning, LoadedLocked };

class LockedKeyringTest : public KeyringTest, public ::testing::WithParamInterface<Locking> {};

// A keyring that runs but is locked, whose unlock prompt the user dismisses at the start, answers
// no secret: that must not read as "no password". The references stay in both files through a
// save, the user is told once, and the one prompt is the only one of the run.
TEST_P(LockedKeyringTest, ChangesNothingStoredAndIsReported) {
  if (std::getenv(kNextStartFolder) != nullptr) {
    const std::string projectsBefore = Read("Profiles.txt");
    const std::string optionsBefore = Read("Options.ini");
    const std::size_t promptsBefore = PromptsShown();
    ASSERT_TRUE(LoadProjects());
    ASSERT_TRUE(LoadOptionsFrom(DataFile("Options.ini"), "TUVARO", {}));
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_EQ(Projects()[0]->EmailSMTPPassword, "");
    EXPECT_EQ(ProxyPassword, "");
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, kKeyringDeclinedMessage);

    SaveProjects();
    ASSERT_TRUE(SaveOptions());
    EXPECT_EQ(PromptsShown(), promptsBefore + 1);
    EXPECT_EQ(boxes_.Boxes().size(), 1u);
    // The project's block and the references are written as they were before.
    const std::size_t block = projectsBefore.find("# Site");
    for (const char* file : {"Profiles.txt", "Profiles.bak"}) {
      EXPECT_EQ(Read(file).substr(block), projectsBefore.substr(block)) << file;
    }
    EXPECT_EQ(Read("Options.ini"), optionsBefore);
    return;
  }
  bool inside = false;
  RunInPrivateKeyring(inside);
  if (!inside) return;

  ASSERT_NO_FATAL_FAILURE(LoadFilesAsEarlierVersionsWrote(
      "# Site\r\nEmailPOPPassword:pop-secret\r\nEmailSMTPPassword:smtp-secret\r\n"));
  SaveProjects();
  ASSERT_TRUE(SaveOptions());
  const std::string projects = Read("Profiles.txt");
  for (const char* key : {"EmailSMTPPasswordKeyring:", "EmailPOPPasswordKeyring:"}) {
    EXPECT_FALSE(Contains(projects, std::string(key) + "\r\n")) << projects;
  }
  ASSERT_FALSE(ProxyPasswordAtRest.reference.empty());

  if (GetParam() == Locking::WhileRunning) {
    LockDefaultCollection();
  } else {
    ASSERT_NO_FATAL_FAILURE(RestartKeyringService());
  }
  RunAgainAsNextStart(folder_.Path());
}

INSTANTIATE_TEST_SUITE_P(Keyring, LockedKeyringTest,
                         ::testing::Values(Locking::WhileRunning, Locking::LoadedLocked),
                         [](const ::testing::TestParamInfo<Locking>& info) {
                           return info.param == Locking::WhileRunning ? "LockedWhileRunning"
                                                                      : "LoadedLocked";
                         });

// The user dismisses the keyring's prompt at a save: to unlock the collection the passwords were
// moved into, or to create the first collection. That answer holds for the rest of the run: the
// passwords stay in the project file, which only its owner may read, one message says so, and
// neither a later save nor the exit asks again. The next start asks the keyring again.
class DismissedPromptTest : public KeyringTest, public ::testing::WithParamInterface<KeyringStart> {
 protected:
  const std::string kProjects =
      "# Site\r\nEmailPOPPassword:pop-secret\r\nEmailSMTPPassword:smtp-secret\r\n";
};

TEST_P(DismissedPromptTest, TheAnswerHoldsForTheRestOfTheRunOnly) {
  if (std::getenv(kNextStartFolder) != nullptr) {
    const std::size_t promptsBefore = PromptsShown();
    ASSERT_TRUE(LoadProjects());
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_EQ(Projects()[0]->EmailSMTPPassword, "typed-now");
    EXPECT_EQ(Projects()[0]->EmailPOPPassword, "pop-secret");
    SaveProjects();
    EXPECT_EQ(PromptsShown(), promptsBefore + 1);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, kKeyringDeclinedMessage);
    return;
  }
  bool inside = false;
  RunInPrivateKeyring(inside, GetParam());
  if (!inside) return;

  ASSERT_NO_FATAL_FAILURE(LoadFilesAsEarlierVersionsWrote(kProjects));
  std::string smtpReference;
  if (GetParam() == KeyringStart::Unlocked) {
    SaveProjects();
    ASSERT_TRUE(SaveOptions());
    smtpReference = Projects()[0]->EmailSMTPPasswordAtRest.reference;
    ASSERT_FALSE(smtpReference.empty());
    ASSERT_FALSE(Contains(Read("Profiles.txt"), "smtp-secret"));
    LockDefaultCollection();
  }
  ASSERT_EQ(PromptsShown(), 0u);

  Projects()[0]->EmailSMTPPassword = "typed-now";
  SaveProjects();
  EXPECT_EQ(PromptsShown(), 1u);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, kKeyringDeclinedMessage);

  // Later saves, a password entered in a dialog, and the exit.
  SaveProjects();
  SayOnceWhenPasswordsStayInFiles(nullptr);
  ASSERT_TRUE(SaveOptions());
  SaveProjects();
  EXPECT_EQ(PromptsShown(), 1u);
  EXPECT_EQ(boxes_.Boxes().size(), 1u);

  const std::string text = Read("Profiles.txt");
  EXPECT_TRUE(Contains(text, "EmailPOPPassword:pop-secret\r\n")) << text;
  EXPECT_TRUE(Contains(
      text, "EmailSMTPPassword:typed-now\r\nEmailSMTPPasswordKeyring:" + smtpReference + "\r\n"))
      << text;
  EXPECT_TRUE(Contains(Read("Options.ini"), EncodeProxyPassword("proxy-secret")));
  EXPECT_EQ(std::filesystem::status(DataFile("Profiles.txt")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  RunAgainAsNextStart(folder_.Path());
}

INSTANTIATE_TEST_SUITE_P(Keyring, DismissedPromptTest,
                         ::testing::Values(KeyringStart::Unlocked, KeyringStart::WithoutCollection),
                         [](const ::testing::TestParamInfo<KeyringStart>& info) {
                           return info.param == KeyringStart::Unlocked ? "UnlockDismissed"
                                                                       : "CreateDismissed";
                         });

}  // namespace
}  // namespace tuvaro::core
