// The "Password" dialog in the window: extracting an encrypted archive through it, a wrong
// password asked again, Skip and Cancel, the password kept for the operation's later batches
// and no longer, and its Help button.
#include <string>

#include "frontend/app_state.h"
#include "frontend/main_window.h"
#include "frontend/password_dialog.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

using harness::Answer;
namespace cmd = frontend::cmd;

constexpr const char* kCaption = "Password";
constexpr int kEdit = frontend::password_item::edit;
constexpr int kSkip = frontend::password_item::skip;

// The peers' encrypted archives of the engine tests, as the program names them.
std::string encrypted_fixture(const char* name) {
    // The separators turn to backslashes and a drive letter goes in front, so a source directory
    // of /src gives Z:\src\tests\fixtures\encrypted\text.txt for text.txt. Drive Z: therefore has
    // to map to the root that directory starts from.
    std::string p = std::string(VESPUNAR_SOURCE_DIR) + "/tests/fixtures/encrypted/" + name;
    for (char& c : p)
        if (c == '/') c = '\\';
    return "Z:" + p;
}

// The unencrypted copies lie beside the archives under their member names, and an extracted file
// has to equal its copy byte for byte.
std::string plain(const char* name) { return harness::read_file(encrypted_fixture(name)); }

// Gives a test a new output directory and makes it the extraction target before the test calls
// start(). The helpers out() and exists() look in out_, so a test that changes out_ has to store
// the setting again, or it would look where nothing is written.
class PasswordDialogTest : public harness::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        out_ = harness::make_temp_dir("out");
        set_setting("DefaultUnzipToDir", out_.c_str());
    }
    std::string out(const char* name) { return harness::read_file(out_ + "\\" + name); }
    bool exists(const char* name) { return harness::file_exists(out_ + "\\" + name); }
    std::string out_;
};

TEST_F(PasswordDialogTest, ExtractAsksOnceAndWritesTheMembers) {
    for (const char* archive : {"7zz-aes256-deflate.zip", "bsdtar-traditional-store.zip"}) {
        SCOPED_TRACE(archive);
        // A new directory for this archive keeps files from the previous round from satisfying the
        // checks below.
        out_ = harness::make_temp_dir(archive);
        set_setting("DefaultUnzipToDir", out_.c_str());
        start(encrypted_fixture(archive));
        // Queued before the command because the dialog waits for its answer while the extraction
        // runs. Only one answer is given for two encrypted members, so the second has to reuse the
        // first one's password.
        answers_.expect({kCaption, IDOK, kEdit, "correct horse", "password_dialog"});
        command(cmd::select_all);
        command(cmd::extract);
        harness::pump();
        ASSERT_EQ(answers_.pending(), 0u);
        auto seen = answers_.seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_NE(seen.back().text.find("is encrypted. Enter its password:"), std::string::npos) << seen.back().text;
        EXPECT_EQ(out("text.txt"), plain("text.txt"));
        EXPECT_EQ(out("noise.bin"), plain("noise.bin"));
        // The password must not be echoed in the status window.
        EXPECT_EQ(harness::status_text().find("correct horse"), std::string::npos);
        stop();
    }
}

TEST_F(PasswordDialogTest, WrongPasswordIsAskedAgainSkipSkipsCancelEnds) {
    start(encrypted_fixture("7zz-zipcrypto-store.zip"));  // noise.bin, then text.txt
    // The three answers are used in order: the wrong password brings the dialog back for
    // noise.bin, Skip gives that member up, and Cancel at text.txt ends the run.
    answers_.expect({kCaption, IDOK, kEdit, "not it"});
    answers_.expect({kCaption, kSkip});
    answers_.expect({kCaption, IDCANCEL});
    command(cmd::select_all);
    command(cmd::extract);
    harness::pump();
    EXPECT_EQ(answers_.pending(), 0u);
    auto seen = answers_.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].text.find("noise.bin is encrypted"), std::string::npos) << seen[0].text;
    EXPECT_NE(seen[1].text.find("did not fit noise.bin"), std::string::npos) << seen[1].text;
    EXPECT_NE(seen[2].text.find("text.txt is encrypted"), std::string::npos) << seen[2].text;
    // Neither a wrong password, nor Skip, nor Cancel may leave a file behind, not even an empty
    // one.
    EXPECT_FALSE(exists("noise.bin"));
    EXPECT_FALSE(exists("text.txt"));
    const std::string status = harness::status_text();
    EXPECT_NE(status.find("incorrect password"), std::string::npos) << status;
    EXPECT_NE(status.find("run cancelled"), std::string::npos) << status;
    EXPECT_EQ(status.find("not it"), std::string::npos);

    // The next operation asks again: the password of the last one is gone with it.
    answers_.expect({kCaption, IDOK, kEdit, "correct horse"});
    command(cmd::test);
    harness::pump();
    EXPECT_EQ(answers_.pending(), 0u);
    EXPECT_NE(harness::status_text().find("OK"), std::string::npos);
}

TEST_F(PasswordDialogTest, HelpOpensThePasswordTopic) {
    start();
    dialogs_test::HelpRecorder help;
    char password[engine::kPasswordSize] = {};
    // Starts as ok so that the check for skip passes only if the dialog's result really arrived.
    engine::PasswordAnswer answer = engine::PasswordAnswer::ok;
    ASSERT_TRUE(dialogs_test::with_modal_dialog(
        kCaption,
        [&] { answer = frontend::ask_password_dialog(frontend::main_window, {"member.txt", false, password}); },
        [&](HWND d) {
            // Help must leave the dialog open, since the click on Skip that ends it comes
            // afterwards.
            SendMessageA(d, WM_COMMAND, frontend::password_item::help, 0);
            dialogs_test::click(d, kSkip);
        }));
    EXPECT_EQ(answer, engine::PasswordAnswer::skip);
    EXPECT_STREQ(password, "") << "Skip gives no password";
    EXPECT_EQ(help.contexts(), (std::vector<DWORD>{frontend::kPasswordHelpContext}));
}

}  // namespace
