#include "core/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "res/corvina.h"
#include "res/tables.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using test::ScriptedFrontEnd;

class MessageBoxTest : public test::CorvinaTest {};

// The program's texts are exactly these.
TEST_F(MessageBoxTest, TablesHoldTheProgramTexts) {
  EXPECT_EQ(res::LoadString(22), "Corvina");
  EXPECT_EQ(res::LoadString(27), "Untitled");
  EXPECT_EQ(res::LoadMessage(31), "Initialization failed.");
  EXPECT_EQ(res::LoadMessage(32), "Failed to create main window.");
  EXPECT_EQ(res::LoadMessage(33), "Cannot open input file.");
  EXPECT_EQ(res::LoadMessage(51), "Error reading file.");
  EXPECT_EQ(res::LoadMessage(57), "player is already playing");
  EXPECT_EQ(res::LoadMessage(58), "there is nothing to play");
  EXPECT_FALSE(res::LoadMessage(34).has_value());
  EXPECT_FALSE(res::LoadString(23).has_value());
}

// The file name follows the message directly; it is dropped when both do not fit 100 bytes.
TEST_F(MessageBoxTest, AppendedTextFitsTheBufferOrIsDropped) {
  EXPECT_EQ(ComposeMessageText(33, "C:\\A.MOD"), "Cannot open input file.C:\\A.MOD");
  const std::string fits(76, 'x');  // 23 + 76 = 99 characters
  const std::string tooLong(77, 'x');
  EXPECT_EQ(ComposeMessageText(33, fits), "Cannot open input file." + fits);
  EXPECT_EQ(ComposeMessageText(33, tooLong), "Cannot open input file.");
  EXPECT_EQ(ComposeMessageText(58, {}), "there is nothing to play");
}

// ShowMessage sounds the alarm when asked, titles the box with the application name, passes the
// style and window id, has no owner before the main dialog exists, and returns the answer.
TEST_F(MessageBoxTest, ShowMessageRequest) {
  ScriptedFrontEnd script({MBID_RETRY, MBID_CANCEL});
  EXPECT_EQ(ShowMessage(33, "song.mod", MB_RETRYCANCEL | MB_ERROR, true), MBID_RETRY);
  Messages.MainDialogExists = true;
  EXPECT_EQ(ShowMessage(57, {}, MB_OK | MB_ICONHAND, false), MBID_CANCEL);

  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Cannot open input file.song.mod");
  EXPECT_EQ(boxes[0].message, "Cannot open input file.");
  EXPECT_EQ(boxes[0].appended, "song.mod");
  EXPECT_EQ(boxes[0].title, "Corvina");
  EXPECT_EQ(boxes[0].style, 0x0042u);
  EXPECT_EQ(boxes[0].windowId, 50u);
  EXPECT_FALSE(boxes[0].hasOwner);
  EXPECT_EQ(boxes[1].style, 0x0040u);
  EXPECT_TRUE(boxes[1].hasOwner);
  EXPECT_EQ(script.Alarms(), 1);
}

// The console front end never waits: Retry/Cancel boxes are answered Cancel, OK boxes OK. Its
// line puts a space between the message and the file name, also one too long for a box.
TEST_F(MessageBoxTest, ConsoleFrontEndAnswersWithoutWaiting) {
  ConsoleMessageFrontEnd console;
  InstallMessageFrontEnd(&console);
  const std::string longName(90, 'y');
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowMessage(51, "x.mod", MB_RETRYCANCEL | MB_ERROR, true), MBID_CANCEL);
  EXPECT_EQ(ShowMessage(33, longName, MB_OK | MB_ICONHAND, false), MBID_OK);
  EXPECT_EQ(ShowMessage(58, {}, MB_OK | MB_ICONHAND, false), MBID_OK);
  MessageBoxRequest plain;  // a box built without ShowMessage: its text as it stands
  plain.text = "Device busy. play";
  EXPECT_EQ(console.ShowMessageBox(plain), MBID_OK);
  InstallMessageFrontEnd(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Corvina: Error reading file. x.mod\nCorvina: Cannot open input file. " + longName +
                "\nCorvina: there is nothing to play\nCorvina: Device busy. play\n");
}

}  // namespace
}  // namespace corvina
