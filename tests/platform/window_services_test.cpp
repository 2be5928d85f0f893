// The window services, offscreen: the dialog built from "HLAVNIDIALOG", keys, posting from
// other threads, the blocking text call, the boxes and the redirects.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <stdlib.h>

#include "platform/window_qt.h"
#include "platform/window_services.h"
#include "resources/resources.h"

using namespace halvic;
using namespace halvic::ui;
using namespace std::chrono_literals;

namespace {

struct Message {
  std::uint32_t message;
  std::uint64_t wParam;
  std::int64_t lParam;
  bool operator==(const Message&) const = default;
};

// The test's window procedure records what reaches it and runs the test's body once the
// dialog's own loop is running; the body ends the dialog unless it says otherwise.
std::vector<Message> received;
std::function<void(Window*)> body;

bool recordingProc(Window* window, std::uint32_t message, std::uint64_t wParam,
                   std::int64_t lParam) {
  received.push_back({message, wParam, lParam});
  if (message == WM_INITDIALOG) {
    QTimer::singleShot(0, [window] {
      body(window);
      endDialog(window, 7);
    });
  }
  return true;
}

int runWith(std::function<void(Window*)> test) {
  received.clear();
  body = std::move(test);
  return runDialog(res::mainDialog(), &recordingProc);
}

std::vector<Message> commandsAndHelp() {
  std::vector<Message> out;
  for (const Message& m : received)
    if (m.message != WM_INITDIALOG) out.push_back(m);
  return out;
}

// Runs `step` on the next turn of the loop that the call after it starts (a modal box).
void whenModal(std::function<void(QWidget*)> step) {
  QTimer::singleShot(0, [step] { step(QApplication::activeModalWidget()); });
}

class WindowServices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    initApplication(argc, argv);
  }
  void TearDown() override { setRedirects({}); }
};

int id(QWidget* w) { return w ? w->objectName().toInt() : 0; }

}  // namespace

TEST_F(WindowServices, TemplateBuildsEveryControlWithItsKindTextPlaceAndTabStop) {
  const DialogTemplate& dialog = res::mainDialog();
  runWith([&](Window* window) {
    QDialog* widget = dialogWidget(window);
    const QFont font = widget->font();
    EXPECT_EQ(QFontInfo(font).pointSize(), 8);
    const BaseUnits base = baseUnits(font);
    // DejaVu Sans at 8 points on a 96 dpi screen, where "MS Sans Serif" is missing: its 52
    // letters take 353 pixels, 6.79 a letter.
    if (QFontInfo(font).family() == QLatin1String("DejaVu Sans") &&
        widget->logicalDpiX() == 96) {
      EXPECT_EQ(base.x, 7);
      EXPECT_EQ(base.y, 13);
      EXPECT_EQ(widget->size(), QSize(504, 297));
      EXPECT_EQ(itemWidget(window, 1003)->geometry(), QRect(401, 226, 91, 23));
    }
    EXPECT_EQ(widget->size(), unitsToPixels(base, 0, 0, 288, 183).size());

    for (const ControlTemplate& c : dialog.controls) {
      if (c.id < 0) continue;
      SCOPED_TRACE(c.id);
      QWidget* item = itemWidget(window, c.id);
      ASSERT_NE(item, nullptr);
      const QRect units = unitsToPixels(base, c.x, c.y, c.width, c.height);
      EXPECT_EQ(item->pos(), units.topLeft());
      EXPECT_EQ(item->width(), units.width());
      if (c.kind == ControlKind::ComboBox) {
        EXPECT_LE(item->height(), units.height());  // the closed box; the list opens below
      } else {
        EXPECT_EQ(item->height(), units.height());
      }
      const bool tabs = item->focusPolicy() & Qt::TabFocus;
      EXPECT_EQ(tabs, c.tabStop);
      EXPECT_EQ(item->isEnabled(), !(c.style & WS_DISABLED));
      const std::string text = c.text ? c.text : "";
      switch (c.kind) {
        case ControlKind::Static:
          ASSERT_TRUE(qobject_cast<QLabel*>(item));
          EXPECT_EQ(getItemText(window, c.id), withoutAccelerator(text));
          break;
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
          ASSERT_TRUE(qobject_cast<QPushButton*>(item));
          EXPECT_EQ(qobject_cast<QPushButton*>(item)->isDefault(),
                    c.kind == ControlKind::DefPushButton);
          EXPECT_EQ(getItemText(window, c.id), withoutAccelerator(text));
          break;
        case ControlKind::RadioButton:
          ASSERT_TRUE(qobject_cast<QRadioButton*>(item));
          EXPECT_EQ(getItemText(window, c.id), withoutAccelerator(text));
          break;
        case ControlKind::Edit:
          ASSERT_TRUE(qobject_cast<QLineEdit*>(item));
          EXPECT_EQ(getItemText(window, c.id), "");
          break;
        case ControlKind::ComboBox:
          ASSERT_TRUE(qobject_cast<QComboBox*>(item));
          break;
        case ControlKind::ProgressBar:
          ASSERT_TRUE(qobject_cast<QProgressBar*>(item));
          EXPECT_EQ(qobject_cast<QProgressBar*>(item)->maximum(), 100);
          break;
        default:
          ADD_FAILURE() << "unexpected kind";
      }
    }
    // The controls without id are there too: the about text, the frame and the icon.
    EXPECT_EQ(widget->findChildren<QGroupBox*>().size(), 1);
    bool about = false, icon = false;
    for (QLabel* label : widget->findChildren<QLabel*>()) {
      about |= label->text().startsWith(QStringLiteral("Halvic  2000.07.19"));
      icon |= !label->pixmap().isNull() && label->pixmap().size() == QSize(32, 32);
    }
    EXPECT_TRUE(about);
    EXPECT_TRUE(icon);
    // The title bar and the desktop get every size, 16 to 256 pixels.
    EXPECT_EQ(widget->windowIcon().availableSizes().size(), 6);
    EXPECT_EQ(widget->windowIcon().availableSizes().front(), QSize(256, 256));
    EXPECT_EQ(getCaption(window), "");  // no caption until the procedure sets one
  });
}

TEST_F(WindowServices, RunDialogSendsInitFirstAndReturnsTheEndValue) {
  EXPECT_EQ(runWith([](Window*) {}), 7);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front().message, WM_INITDIALOG);

  EXPECT_EQ(runDialog(res::mainDialog(), nullptr), -1);  // nothing to create it for

  // Ended while initialising: no loop is run at all.
  received.clear();
  EXPECT_EQ(runDialog(res::mainDialog(),
                      [](Window* w, std::uint32_t m, std::uint64_t, std::int64_t) {
                        if (m == WM_INITDIALOG) endDialog(w, 3);
                        return true;
                      }),
            3);
}

TEST_F(WindowServices, FocusStartsOnTheDefaultButtonAndTabFollowsTheTemplate) {
  runWith([](Window* window) {
    QDialog* dialog = dialogWidget(window);
    dialog->activateWindow();
    EXPECT_EQ(id(dialog->focusWidget()), 1003);
    auto tabRound = [&](int steps) {
      std::vector<int> seen;
      for (int i = 0; i < steps; ++i) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        seen.push_back(id(dialog->focusWidget()));
      }
      return seen;
    };
    // Storno is disabled at start, so Tab passes it by; of the mode buttons, one group, only
    // the checked one is visited, and the arrows move within the group.
    checkRadioButton(window, 1011, 1013, 1012);
    EXPECT_EQ(tabRound(11),
              (std::vector<int>{1000, 1001, 1012, 1005, 1007, 1008, 1009, 103, 1006, 1023, 1003}));
    enableItem(window, 1002, true);
    checkRadioButton(window, 1011, 1013, 1013);
    EXPECT_EQ(tabRound(12), (std::vector<int>{1000, 1001, 1013, 1005, 1007, 1008, 1009, 103, 1006,
                                              1023, 1002, 1003}));
  });
}

TEST_F(WindowServices, KeysEnterEscapeF1AndTheCloseBox) {
  struct Case {
    int focus;
    std::uint64_t pressed;
  };
  // Enter presses the focused push button, anything else presses the default 1003.
  const Case cases[] = {{1003, 1003}, {1000, 1003}, {1005, 1003},
                        {1011, 1003}, {103, 103},   {1008, 1008}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus);
    runWith([&](Window* window) {
      setFocusItem(window, c.focus);
      QTest::keyClick(dialogWidget(window)->focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(commandsAndHelp(), (std::vector<Message>{{WM_COMMAND, c.pressed, 0}}));
  }

  runWith([](Window* window) {
    QDialog* dialog = dialogWidget(window);
    setFocusItem(window, 1000);
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());  // Escape does nothing at all
    QTest::keyClick(dialog->focusWidget(), Qt::Key_F1);
    dialog->close();  // the close box: the procedure decides, and here it does not end
    EXPECT_TRUE(dialog->isVisible());
  });
  EXPECT_EQ(commandsAndHelp(), (std::vector<Message>{{WM_HELP, 0, 0}, {WM_CLOSE, 0, 0}}));
}

TEST_F(WindowServices, ControlsByIdAndTextsThatKeepEveryByte) {
  runWith([](Window* window) {
    // A path longer than any limit (Qt's own default for edits is 32767 characters), UTF-8 and
    // bytes that are not UTF-8: nothing is cut or lost.
    std::string path = "/tmp/žluťoučký kůň/";
    while (path.size() < 80000) path += "adresář/";
    path += std::string("\xff\xfe\x80 \xc3(", 6);
    ASSERT_TRUE(setItemText(window, 1000, path));
    EXPECT_EQ(getItemText(window, 1000), path);
    setCaption(window, "  0 % Probíhá konverze - Halvic");
    EXPECT_EQ(getCaption(window), "  0 % Probíhá konverze - Halvic");
    EXPECT_TRUE(setItemInt(window, 101, 45));
    EXPECT_EQ(getItemText(window, 101), "45");
    EXPECT_FALSE(setItemText(window, 4242, "x"));

    comboAddString(window, 1005, "Windows 1250");
    comboAddString(window, 1005, "Bratři Kameničtí");
    comboAddString(window, 1005, "ASCII");
    comboSetCurSel(window, 1005, 1);
    EXPECT_EQ(getItemText(window, 1005), "Bratři Kameničtí");
    comboSetCurSel(window, 1005, 3);  // outside the list: nothing shown
    EXPECT_EQ(getItemText(window, 1005), "");

    checkRadioButton(window, 1011, 1013, 1012);
    EXPECT_FALSE(isButtonChecked(window, 1011));
    EXPECT_TRUE(isButtonChecked(window, 1012));
    checkRadioButton(window, 1011, 1013, 1013);
    EXPECT_FALSE(isButtonChecked(window, 1012));
    EXPECT_TRUE(isButtonChecked(window, 1013));

    enableItem(window, 1002, true);
    EXPECT_TRUE(isItemEnabled(window, 1002));
    setProgressPos(window, 1004, 150);
    EXPECT_EQ(qobject_cast<QProgressBar*>(itemWidget(window, 1004))->value(), 100);

    // Clicks reach the procedure as commands with the control's id.
    qobject_cast<QAbstractButton*>(itemWidget(window, 1011))->click();
    qobject_cast<QAbstractButton*>(itemWidget(window, 1023))->click();
  });
  EXPECT_EQ(commandsAndHelp(),
            (std::vector<Message>{{WM_COMMAND, 1011, 0}, {WM_COMMAND, 1023, 0}}));
}

TEST_F(WindowServices, PostsFromAnotherThreadArriveInOrderAndFailOnceTheWindowIsGone) {
  Window* closed = nullptr;
  runWith([&](Window* window) {
    closed = window;
    std::thread worker([window] {
      for (std::uint64_t i = 0; i < 2000; ++i)
        EXPECT_TRUE(postMessage(window, 0x402, i, -static_cast<std::int64_t>(i)));
      EXPECT_TRUE(postMessage(window, 0x401, 0, 0));
    });
    worker.join();
    QCoreApplication::sendPostedEvents();
  });
  std::vector<Message> expected;
  for (std::uint64_t i = 0; i < 2000; ++i)
    expected.push_back({0x402, i, -static_cast<std::int64_t>(i)});
  expected.push_back({0x401, 0, 0});
  EXPECT_EQ(commandsAndHelp(), expected);
  EXPECT_FALSE(postMessage(closed, 0x401, 0, 0));
}

TEST_F(WindowServices, WaitHandlingMessagesRunsTheLoopUntilDoneTheTimeOrTheEnd) {
  auto holds = [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); };
  runWith([&](Window* window) {
    // Done on another thread once a timer has run in the loop, which runs meanwhile.
    std::atomic<bool> done{false}, timerRan{false};
    std::thread later([&] {
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (!timerRan && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
      done = true;
    });
    QTimer::singleShot(0, [&] { timerRan = !done; });
    EXPECT_TRUE(waitHandlingMessages(window, holds, &done, 20000));
    later.join();
    EXPECT_TRUE(timerRan);

    std::atomic<bool> never{false};
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(waitHandlingMessages(window, holds, &never, 100));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);

    // The window ends while it waits, through something the loop handles.
    QTimer::singleShot(0, [window] { endDialog(window, 3); });
    EXPECT_FALSE(waitHandlingMessages(window, holds, &never, 20000));
  });
}

TEST_F(WindowServices, MessageBoxShowsTextCaptionIconAndOk) {
  runWith([](Window* window) {
    QString title, text;
    QMessageBox::Icon icon{};
    QMessageBox::StandardButtons buttons{};
    whenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_TRUE(box);
      title = box->windowTitle(), text = box->text(), icon = box->icon();
      buttons = box->standardButtons();
      EXPECT_EQ(box->parentWidget(), dialogWidget(window));
      box->button(QMessageBox::Ok)->click();
    });
    messageBox(window, res::text(23), res::text(12), BoxIcon::Information);
    EXPECT_EQ(title, QString::fromUtf8(res::text(12)));
    EXPECT_EQ(text, QString::fromUtf8(res::text(23)));
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, QMessageBox::Ok);

    whenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_TRUE(box);
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    });
    messageBox(nullptr, res::text(16), res::text(11), BoxIcon::Error);
    EXPECT_EQ(icon, QMessageBox::Critical);
  });
}

TEST_F(WindowServices, BoxesShowEachLineOfTheirTextOnOneLine) {
  // The help text's lines are longer than Qt's usual box width; none may wrap or be cut.
  const QString help = QString::fromUtf8(res::text(23));
  bool wraps = true;
  QSize labelSize, needed;
  int boxWidth = 0, labelRight = 0;
  whenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_TRUE(box);
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(label);
    // Qt lays the box out again whenever asked (on a real display it is, after showing it).
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(box, &layoutRequest);
    wraps = label->wordWrap();
    labelSize = label->size();
    labelRight = label->geometry().right();
    boxWidth = box->width();
    needed = label->fontMetrics().boundingRect(QRect(), 0, help).size();
    box->button(QMessageBox::Ok)->click();
  });
  messageBox(nullptr, res::text(23), res::text(12), BoxIcon::Information);
  EXPECT_FALSE(wraps);
  EXPECT_GE(labelSize.width(), needed.width());  // the longest line whole
  EXPECT_LT(labelSize.height(), needed.height() * 19 / 18);  // eighteen lines, not more
  EXPECT_LT(labelRight, boxWidth);
}

// The window's icon is drawn from a picture of as many device pixels as it covers, at any
// scale (the suite runs this at scale 1 and 2).
TEST_F(WindowServices, TheIconIsSharpAtTheScreensScale) {
  runWith([](Window* window) {
    QDialog* dialog = dialogWidget(window);
    const double scale = dialog->devicePixelRatioF();
    bool found = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      const QPixmap shown = label->pixmap();
      if (shown.isNull()) continue;
      found = true;
      EXPECT_EQ(label->size(), QSize(32, 32));
      EXPECT_EQ(shown.size(), QSize(32, 32) * scale);
      EXPECT_EQ(shown.devicePixelRatio(), scale);
    }
    EXPECT_TRUE(found);
  });
}

// A box is centred over its owner but kept on the screen, for an owner at any edge.
TEST_F(WindowServices, BoxesStayOnTheScreenOverAWindowAtItsEdge) {
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "left edge" : "right edge");
    QRect box, room, owner;
    runWith([&](Window* window) {
      QDialog* dialog = dialogWidget(window);
      room = dialog->screen()->availableGeometry();
      dialog->move(left ? room.left() - 200 : room.right() - 100, room.top() - 50);
      owner = dialog->frameGeometry();
      whenModal([&](QWidget* modal) {
        box = modal->frameGeometry();
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
      });
      // A box wider than the window, as an error box with its file is.
      messageBox(window,
                 std::string(res::text(41)) +
                     "\n\nVstupní soubor: /home/jana/archiv/1995/korespondence/dopis pánovi.txt"
                     "\nDůvod: neexistuje.",
                 res::text(10), BoxIcon::Error);
    });
    EXPECT_TRUE(room.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x"
                                    << box.height() << " in " << room.width() << "x"
                                    << room.height();
  }
}

// The file dialog itself is driven in tests/window/dialog_test.cpp.

TEST_F(WindowServices, RedirectsReplaceBoxesFileDialogAndWeb) {
  static std::vector<std::string> calls;
  calls.clear();
  Redirects r;
  r.messageBox = [](Window*, const std::string& text, const std::string& caption, BoxIcon icon) {
    calls.push_back(caption + "|" + text + "|" + (icon == BoxIcon::Error ? "E" : "I"));
  };
  r.getOpenFileName = [](Window*, BrowseRecord& record, std::string& path) {
    calls.push_back("browse " + path);
    record.filterIndex = 2;
    path = "/chosen";
    return true;
  };
  r.openUrl = [](const std::string& address) {
    calls.push_back("open " + address);
    return false;
  };
  setRedirects(r);
  messageBox(nullptr, res::text(21), res::text(10), BoxIcon::Error);
  BrowseRecord record;
  std::string path = "/start";
  EXPECT_TRUE(getOpenFileName(nullptr, record, path));
  EXPECT_FALSE(openUrl(res::kWebAddress));
  EXPECT_EQ(path, "/chosen");
  EXPECT_EQ(record.filterIndex, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "Chyba - Halvic|Kódování vstupního a výstupního souboru se shoduje!|E",
                       "browse /start", std::string("open ") + res::kWebAddress}));
}

TEST(Resources, TextsAndFixedData) {
  // The help text: eighteen lines, five of them empty, no line feed at the end; its example a
  // path of this system's; UTF-8, the detection and the "?" told.
  const std::string help = res::text(23);
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const std::size_t to = help.find('\n', from);
    lines.push_back(help.substr(from, to - from));
    if (to == std::string::npos) break;
    from = to + 1;
  }
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_TRUE(lines[2].empty() && lines[5].empty() && lines[8].empty() && lines[11].empty() &&
              lines[14].empty());
  EXPECT_EQ(lines[4], "Např. /home/jana/dopisy/*.txt");
  EXPECT_EQ(lines[10], "Pokud neexistuje, tak bude vytvořen.");
  for (const char* told : {"UTF-8", "\"rozpoznat automaticky\"", "\"?\""})
    EXPECT_NE(help.find(told), std::string::npos) << told;

  // Only the numbered texts exist; the gaps have none.
  for (int n : {0, 7, 13, 14, 26, 27, 33, 40, 53}) EXPECT_EQ(res::text(n), nullptr) << n;
  for (int n : {8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 28, 29, 30, 31, 32, 34,
                35, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52})
    EXPECT_NE(res::text(n), nullptr) << n;

  EXPECT_EQ(std::string(res::kAboutText).substr(0, 19), "Halvic  2000.07.19\n");
  EXPECT_STREQ(res::kVersion, "1.0.0.1");
  EXPECT_STREQ(res::versionRecord().productVersionText, "2000.07.19");
  // The installed documentation, never a placeholder.
  EXPECT_EQ(std::string(res::kWebAddress).find(".example"), std::string::npos);
  EXPECT_TRUE(std::string(res::kWebAddress).ends_with("/halvic.html"));
  ASSERT_EQ(res::icon102().size(), 2u);
  EXPECT_EQ(res::icon102()[0].size, 32);
  EXPECT_EQ(res::icon102()[1].size, 16);
  EXPECT_EQ(res::mainDialog().tabOrder,
            (std::vector<int>{1002, 1003, 1000, 1001, 1011, 1005, 1007, 1008, 1009, 103, 1006,
                              1023}));
}
