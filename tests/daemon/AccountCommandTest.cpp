#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/DaemonFixture.h"
#include "support/ChildProcess.h"

// quorix account: the settings and the hosts block change together or not at all.
namespace {

class AccountCommandTest : public DaemonFixture {
 protected:
  // Both files as they are now ("" for one that is not there).
  [[nodiscard]] std::string Files() const {
    const auto read = [](const std::filesystem::path& file) {
      std::error_code error;
      return std::filesystem::is_regular_file(file, error) ? ReadWholeFile(file) : std::string();
    };
    return read(Registry()) + "\n----\n" + read(HostsFile());
  }
};

TEST_F(AccountCommandTest, AddListRemoveKeepTheHostsBlockInLineWithTheAccounts) {
  WriteWholeFile(HostsFile(), "127.0.0.1 localhost\n");
  std::string out;
  ASSERT_EQ(Account({"add", "pop.example.org"}, &out), 0) << out;
  EXPECT_NE(out.find("set the incoming (POP3) server to pop.example.org.qx and the port to 110"), std::string::npos)
      << out;
  EXPECT_NE(out.find("No running quorix --headless was found"), std::string::npos) << out;
  ASSERT_EQ(Account({"add", "mail.example.net:995", "--profile", "high"}, &out), 0) << out;
  EXPECT_NE(out.find("Added mail.example.net:995 with the profile High and implicit TLS."), std::string::npos) << out;
  ASSERT_EQ(Account({"add", "plain.example.org:110", "--tls", "none"}, &out), 0) << out;
  EXPECT_NE(out.find("Warning: the password for plain.example.org will cross the network unencrypted."),
            std::string::npos)
      << out;
  ASSERT_EQ(Account({"add", "tls.example.org:1995", "--tls=IMPLICIT"}, &out), 0) << out;

  std::string hosts = ReadWholeFile(HostsFile());
  EXPECT_TRUE(hosts.starts_with("127.0.0.1 localhost\n")) << hosts;
  EXPECT_NE(hosts.find("127.84.3.1                        pop.example.org.qx"), std::string::npos) << hosts;
  EXPECT_NE(hosts.find("127.84.3.2                        mail.example.net.qx"), std::string::npos) << hosts;

  ASSERT_EQ(Account({"list"}, &out), 0);
  // The TLS mode follows the port unless one was asked for.
  EXPECT_EQ(out,
            "mail.example.net:995 (profile High, implicit TLS)  mail program: server mail.example.net.qx port 110\n"
            "plain.example.org:110 (profile Medium, no TLS)  mail program: server plain.example.org.qx port 110\n"
            "pop.example.org:110 (profile Medium, STLS)  mail program: server pop.example.org.qx port 110\n"
            "tls.example.org:1995 (profile Medium, implicit TLS)  mail program: server tls.example.org.qx port 110\n");

  ASSERT_EQ(Account({"remove", "plain.example.org"}, &out), 0) << out;
  ASSERT_EQ(Account({"remove", "tls.example.org"}, &out), 0) << out;
  ASSERT_EQ(Account({"remove", "POP.example.org"}, &out), 0) << out;
  hosts = ReadWholeFile(HostsFile());
  EXPECT_EQ(hosts.find("pop.example.org.qx"), std::string::npos) << hosts;
  EXPECT_NE(hosts.find("mail.example.net.qx"), std::string::npos) << hosts;
  ASSERT_EQ(Account({"list"}, &out), 0);
  EXPECT_EQ(out, "mail.example.net:995 (profile High, implicit TLS)  mail program: server mail.example.net.qx port 110\n");
  ASSERT_EQ(Account({"remove", "mail.example.net.qx"}, &out), 0) << out;
  ASSERT_EQ(Account({"list"}, &out), 0);
  EXPECT_NE(out.find("No accounts yet"), std::string::npos) << out;
}

TEST_F(AccountCommandTest, ACaFileIsStoredAsAnAbsolutePathAndListed) {
  std::filesystem::create_directories(scratch_ / "certs");
  WriteWholeFile(scratch_ / "ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  const std::string stored = (scratch_ / "ca.pem").string();
  std::string out;
  ASSERT_EQ(Account({"add", "pop.example.org:995", "--ca-file", (scratch_ / "certs" / ".." / "ca.pem").string()}, &out),
            0)
      << out;
  EXPECT_NE(out.find("with the profile Medium and implicit TLS, trusting the CAs in " + stored + "."), std::string::npos)
      << out;
  EXPECT_NE(ReadWholeFile(Registry()).find("\"TLSCAFile\"=\"" + stored), std::string::npos) << ReadWholeFile(Registry());
  ASSERT_EQ(Account({"list"}, &out), 0);
  EXPECT_EQ(out, "pop.example.org:995 (profile Medium, implicit TLS, CA file " + stored +
                     ")  mail program: server pop.example.org.qx port 110\n");
}

TEST_F(AccountCommandTest, WrongRequestsSayWhatIsWrongAndChangeNothing) {
  WriteWholeFile(scratch_ / "key.pem", "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n");
  const std::string keyFile = (scratch_ / "key.pem").string();
  const std::string missing = (scratch_ / "missing.pem").string();
  ASSERT_EQ(Account({"add", "pop.example.org:1110"}), 0);
  const std::string before = Files();
  struct Case {
    std::vector<std::string> Words;
    std::string Error;
  };
  const Case cases[] = {
      {{"add", "POP.example.org"}, "there is an account for 'pop.example.org' already"},
      {{"add", "other.example.org", "--profile", "Nope"}, "unknown profile 'Nope'; the profiles are High, Low, Medium"},
      {{"add", ":110"}, "names no server"},
      {{"add", "host.example:0"}, "not a number from 1 to 65535"},
      {{"add", "host.example:99999"}, "not a number from 1 to 65535"},
      {{"add", "host.example:11x"}, "not a number from 1 to 65535"},
      {{"add", "fe80::1:110"}, "more than one ':'"},
      {{"add", "bad host"}, "cannot be a mail server's name"},
      {{"add", std::string(300, 'a')}, "cannot be a mail server's name"},
      {{"remove", "unknown.example.org"}, "no account for 'unknown.example.org'; the accounts are pop.example.org"},
      {{"add"}, "takes one server"},
      {{"frobnicate"}, "unknown account command 'frobnicate'"},
      {{"list", "--port", "1"}, "--port belong to the daemon"},
      {{"add", "other.example.org", "--tls", "starttls"}, "unknown TLS mode 'starttls'; use none, stls or implicit"},
      {{"list", "--tls", "none"}, "--tls belongs to account add"},
      {{"add", "other.example.org", "--tls"}, "the option --tls needs a value"},
      {{"add", "other.example.org", "--ca-file", missing}, "there is no CA file '" + missing + "'"},
      {{"add", "other.example.org", "--ca-file", keyFile}, "the CA file '" + keyFile + "' holds no PEM certificate"},
      {{"add", "other.example.org", "--ca-file", scratch_.Path().string()}, "is not a regular file"},
      {{"add", "other.example.org", "--ca-file="}, "--ca-file needs a file name"},
      {{"add", "other.example.org", "--tls", "none", "--ca-file", keyFile}, "--ca-file needs TLS"},
      {{"list", "--ca-file", keyFile}, "--ca-file belongs to account add"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Account(c.Words, nullptr, &err), 2) << c.Words[0];
    EXPECT_NE(err.find(c.Error), std::string::npos) << err;
    EXPECT_TRUE(Files() == before) << "changed by account " << c.Words[0];
  }
}

TEST_F(AccountCommandTest, AnUnwritableHostsFileChangesNothingAndNamesTheCommandToRun) {
  WriteWholeFile(HostsFile(), "127.0.0.1 localhost\n");
  // The unprivileged user owns its settings folder, but not the hosts folder, as on a real
  // machine; root would be allowed everything, so the command runs as that user.
  std::filesystem::create_directories(Registry().parent_path());
  std::filesystem::create_directories(scratch_ / "home");
  HandToUnprivilegedUser(Registry().parent_path());
  HandToUnprivilegedUser(scratch_ / "home");
  std::filesystem::permissions(scratch_.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
  const std::string before = Files();
  std::string err;
  EXPECT_EQ(QuorixProcess::Run({"account", "add", "pop.example.org", "--profile", "Low"}, Environment(), Output(),
                               nullptr, &err, true),
            1);
  EXPECT_NE(err.find("Cannot write the hosts file '" + HostsFile().string() + "'"), std::string::npos) << err;
  EXPECT_NE(err.find("Nothing was changed"), std::string::npos) << err;
  EXPECT_NE(err.find("sudo env QUORIX_HOSTS_DIR=" + HostsFolder().string() + " " + std::string(QUORIX_BINARY) +
                     " account add pop.example.org --profile Low --registry " + Registry().string()),
            std::string::npos)
      << err;
  EXPECT_TRUE(Files() == before);
}

TEST_F(AccountCommandTest, AHostsFolderThatCannotExistChangesNothing) {
  // A path through a regular file fails for root too.
  WriteWholeFile(scratch_ / "not-a-folder", "");
  QuorixProcess::Environment environment = Environment();
  environment["QUORIX_HOSTS_DIR"] = (scratch_ / "not-a-folder" / "etc").string();
  std::string err;
  EXPECT_EQ(QuorixProcess::Run({"account", "add", "pop.example.org"}, environment, Output(), nullptr, &err), 1);
  EXPECT_NE(err.find((scratch_ / "not-a-folder" / "etc" / "hosts").string()), std::string::npos) << err;
  EXPECT_NE(err.find("Nothing was changed"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(Registry()));
}

TEST_F(AccountCommandTest, SettingsThatCannotBeSavedPutTheHostsFileBack) {
  WriteWholeFile(HostsFile(), "127.0.0.1 localhost\n");
  // The settings file's folder is a regular file: the settings cannot be written, for root too.
  WriteWholeFile(scratch_ / "config", "");
  std::string err;
  EXPECT_EQ(Account({"add", "pop.example.org"}, nullptr, &err), 1);
  EXPECT_NE(err.find("the hosts file was put back as it was"), std::string::npos) << err;
  EXPECT_EQ(ReadWholeFile(HostsFile()).find("pop.example.org.qx"), std::string::npos) << ReadWholeFile(HostsFile());
}

}  // namespace
