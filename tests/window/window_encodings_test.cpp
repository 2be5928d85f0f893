// The main window's encoding lists: UTF-8, replacements told, stored numbers, detection.

#include "tests/window/main_window.h"

namespace halvic::testing {
namespace {

// ---- UTF-8 ----------------------------------------------------------------------------------

constexpr int kUtf8InInputList = 5;   // after the five single-byte inputs
constexpr int kUtf8InOutputList = 6;  // after ASCII

TEST_F(MainWindow, Utf8IsTheLastEntryOfBothListsAndConvertsEachWay) {
  const std::string letter(sample::kCzechText);
  writeFile(scratch_.path("stary.txt"), sample::encoded(letter, kPcLatin2));
  run([&] {
    choose(window::kOutputList, kUtf8InOutputList);
    EXPECT_EQ(text(window::kOutputList), "UTF-8");
    startSingleFile(scratch_.path("stary.txt"), scratch_.path("novy.txt"));
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));

    choose(window::kInputList, kUtf8InInputList);
    choose(window::kOutputList, kKamenicky);
    EXPECT_EQ(text(window::kInputList), "UTF-8");
    startSingleFile(scratch_.path("novy.txt"), scratch_.path("kamenicky.txt"));
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
    EXPECT_EQ(caption(), kFinished);
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(scratch_.path("novy.txt")), letter);
  EXPECT_EQ(readFile(scratch_.path("kamenicky.txt")), sample::encoded(letter, kKamenicky));
  EXPECT_EQ(settings.inputEncoding, kUtf8);
  EXPECT_EQ(settings.outputEncoding, kKamenicky);
}

// A tree from UTF-8 into ISO 8859-2: the window replaces what it cannot convert with "?",
// ends Done, and then tells the count over the job and the first place in an information box.
TEST_F(MainWindow, ReplacementsAreToldInAnInformationBoxAfterTheJobIsDone) {
  writeFile(scratch_.path("src/a.txt"), "Vážená paní,\n");
  writeFile(scratch_.path("src/b.txt"), "cena\nza 5 ‰ a ‱\n");
  writeFile(scratch_.path("src/sub/c.txt"), "😀");
  settings.inputEncoding = kUtf8;
  settings.outputEncoding = kIsoLatin2;
  settings.modeControl = kTreeButton;
  run([&] {
    typeInto(window::kInputEdit, scratch_.path("src"));
    typeInto(window::kOutputEdit, scratch_.path("out"));
    click(window::kStartButton);
    ASSERT_TRUE(waitUntil([] { return !desk.boxes.empty(); }));
    EXPECT_EQ(runState(), window::RunState::Finished);
  });
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text,
            "Některé znaky nešlo převést, a proto byly nahrazeny znakem „?“ (celkem 3×).\n"
            "Poprvé v souboru " + scratch_.path("src/b.txt") + " na řádku 2, ve sloupci 6.");
  EXPECT_EQ(desk.boxes[0].caption, "Info - Halvic");
  EXPECT_EQ(desk.boxes[0].icon, ui::BoxIcon::Information);
  EXPECT_EQ(desk.boxes[0].windowCaption, kFinished);
  EXPECT_EQ(readFile(scratch_.path("out/b.txt")), "cena\nza 5 ? a ?\n");
  EXPECT_EQ(readFile(scratch_.path("out/sub/c.txt")), "?");
  EXPECT_EQ(readFile(scratch_.path("out/a.txt")), "V\xE1\xBE" "en\xE1 pan\xED,\n");
}

// "UTF-8" chosen for a Windows 1250 file: its bytes are not UTF-8, so the job ends with a box
// that names the file and the place and points to the detection, instead of a "success"
// that writes "?" for every accented letter.
TEST_F(MainWindow, BytesThatAreNotUtf8EndTheJobWithABox) {
  const std::string input = scratch_.path("dopis.txt");
  writeFile(input, "Milá Jano,\n" + sample::encoded("posílám Ti dopis.\n", kWindows1250));
  settings.inputEncoding = kUtf8;
  settings.outputEncoding = kIsoLatin2;
  run([&] {
    startSingleFile(input, scratch_.path("out.txt"));
    ASSERT_TRUE(waitUntil([] { return !desk.boxes.empty(); }));
    ASSERT_TRUE(workerEnded());
    handleQueued();
    expectReadyView();
  });
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text,
            "Soubor " + input + " není v kódování UTF-8: na řádku 2, ve sloupci 4 jsou bajty, "
            "které v UTF-8 nic neznamenají. Převod skončil; zvolte kódování souboru, nebo "
            "„rozpoznat automaticky“.");
  EXPECT_EQ(desk.boxes[0].caption, "Chyba - Halvic");
  // Whole outputs only: the job that failed left none.
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("out.txt")));
}

// Between two single-byte encodings too: a character that ASCII has no plain form for (the
// section sign) is replaced and told; the typography takes its plain form.
TEST_F(MainWindow, ASingleByteJobTellsItsReplacementsToo) {
  writeFile(scratch_.path("in.txt"), "\x84" "Ahoj\x93 \x96 \xA7 5 \x85\n");
  settings.inputEncoding = kWindows1250;
  settings.outputEncoding = kAscii;
  run([&] {
    startSingleFile(scratch_.path("in.txt"), scratch_.path("out.txt"));
    ASSERT_TRUE(waitUntil([] { return !desk.boxes.empty(); }));
    EXPECT_EQ(runState(), window::RunState::Finished);
  });
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text,
            "Některé znaky nešlo převést, a proto byly nahrazeny znakem „?“ (celkem 1×).\n"
            "Poprvé v souboru " + scratch_.path("in.txt") + " na řádku 1, ve sloupci 10.");
  EXPECT_EQ(desk.boxes[0].icon, ui::BoxIcon::Information);
  EXPECT_EQ(readFile(scratch_.path("out.txt")), "\"Ahoj\" - ? 5 ...\n");
}

TEST_F(MainWindow, ADoneJobThatReplacedNothingShowsNoBox) {
  writeFile(scratch_.path("in.txt"), "Příliš žluťoučký kůň\n");
  settings.inputEncoding = kUtf8;
  settings.outputEncoding = kAscii;
  run([&] {
    startSingleFile(scratch_.path("in.txt"), scratch_.path("out.txt"));
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
    ASSERT_TRUE(workerEnded());
    handleQueued();
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(scratch_.path("out.txt")), "Prilis zlutoucky kun\n");
}

// The stored numbers keep their meaning: a settings file of today opens the window as it did,
// and UTF-8, the new entry, is stored as 107.
// Each entry of both lists shows whole in the closed list, "rozpoznat automaticky" too (the
// suite runs this at scale 1 and 2).
TEST_F(MainWindow, EveryListEntryShowsWholeInTheClosedList) {
  run([&] {
    for (const int id : {window::kInputList, window::kOutputList}) {
      auto* list = qobject_cast<QComboBox*>(control(id));
      ASSERT_NE(list, nullptr);
      for (int i = 0; i < list->count(); ++i) {
        list->setCurrentIndex(i);
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.currentText = list->currentText();
        const QRect room = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, list);
        EXPECT_GE(room.width(), list->fontMetrics().horizontalAdvance(list->currentText()))
            << ui::fromQt(list->currentText());
      }
    }
  });
}

TEST_F(MainWindow, StoredEncodingsOfTodayAndUtf8FillBothLists) {
  const std::string store = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Vemlor/Halvic32.conf";
  writeFile(store, "[General]\nincode=105\noutcode=106\nradio=2\n");
  loadSettings();
  run([&] {
    EXPECT_EQ(text(window::kInputList), "Bratři Kameničtí");
    EXPECT_EQ(text(window::kOutputList), "ASCII");
    choose(window::kInputList, kUtf8InInputList);
    choose(window::kOutputList, kUtf8InOutputList - 1);
  });
  EXPECT_EQ(settings.inputEncoding, kUtf8);
  EXPECT_EQ(settings.outputEncoding, kAscii);
  saveSettings();
  EXPECT_NE(readFile(store).find("incode=107"), std::string::npos) << readFile(store);

  writeFile(store, "[General]\nincode=107\noutcode=107\n");
  loadSettings();
  run([&] {
    EXPECT_EQ(text(window::kInputList), "UTF-8");
    EXPECT_EQ(text(window::kOutputList), "UTF-8");
  });
  // ASCII, stored as an input, selects nothing, as a number past the list always did.
  writeFile(store, "[General]\nincode=106\n");
  loadSettings();
  run([&] { EXPECT_EQ(text(window::kInputList), ""); });
}

// "rozpoznat automaticky" is the input list's last entry: each file of a directory is read as
// it is found to be, one already in the output encoding copied, and the check that the two
// encodings differ does not apply. It is stored as 108.
TEST_F(MainWindow, DetectionIsTheInputListsLastEntryAndReadsEachFileAsFound) {
  constexpr int kDetectionInInputList = 6;  // after UTF-8
  const std::string letter(sample::kCzechText);
  writeFile(scratch_.path("src/dos.txt"), sample::encoded(letter, kPcLatin2));
  writeFile(scratch_.path("src/kam.txt"), sample::encoded(letter, kKamenicky));
  writeFile(scratch_.path("src/win.txt"), sample::encoded(letter, kWindows1250));
  writeFile(scratch_.path("src/utf8.txt"), letter);
  settings.modeControl = kDirectoryButton;
  run([&] {
    choose(window::kInputList, kDetectionInInputList);
    EXPECT_EQ(text(window::kInputList), "rozpoznat automaticky");
    choose(window::kOutputList, kPcLatin2);
    typeInto(window::kInputEdit, scratch_.path("src"));
    typeInto(window::kOutputEdit, scratch_.path("out"));
    click(window::kStartButton);
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
    EXPECT_EQ(caption(), kFinished);
  });
  EXPECT_TRUE(desk.boxes.empty());
  for (const char* name : {"dos.txt", "kam.txt", "win.txt", "utf8.txt"})
    EXPECT_EQ(readFile(scratch_.path("out/") + name), sample::encoded(letter, kPcLatin2)) << name;
  EXPECT_EQ(settings.inputEncoding, kAutoDetect);
  saveSettings();
  const std::string store = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Vemlor/Halvic32.conf";
  EXPECT_NE(readFile(store).find("incode=108"), std::string::npos) << readFile(store);
  loadSettings();
  run([&] { EXPECT_EQ(text(window::kInputList), "rozpoznat automaticky"); });
}

}  // namespace
}  // namespace halvic::testing
