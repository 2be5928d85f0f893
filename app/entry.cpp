#include "app/entry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "window/settings.h"
#include "jobs/converter.h"
#include "platform/files.h"
#include "platform/window_services.h"
#include "resources/resources.h"
#include "window/boxes.h"
#include "window/procedure.h"

namespace halvic::app {

namespace {

// Appends `piece` and its terminator at `used`, cut to the room left so that the list always
// keeps room for its closing zero.
void appendPiece(char (&list)[kFilterListSize], std::size_t& used, const char* piece) {
  if (used >= kFilterListSize - 1) return;
  const std::size_t room = kFilterListSize - 1 - used;
  const std::size_t n = std::min(std::strlen(piece), room - 1);
  std::memcpy(list + used, piece, n);
  list[used + n] = '\0';
  used += n + 1;
}

}  // namespace

std::size_t fillFilterList(char (&list)[kFilterListSize]) {
  std::memset(list, 0, kFilterListSize);
  static constexpr struct {
    res::Text text;
    const char* pattern;
  } kPairs[] = {{res::Text::AllFilesFilter, "*.*"},
                {res::Text::TextFilesFilter, "*.txt"},
                {res::Text::WebPagesFilter, "*.htm*"}};
  std::size_t used = 0;
  for (const auto& pair : kPairs) {
    appendPiece(list, used, window::numberedText(pair.text));
    appendPiece(list, used, pair.pattern);
  }
  list[used] = '\0';
  return used + 1;
}

std::vector<std::pair<std::string, std::string>> readFilterList(
    const char (&list)[kFilterListSize]) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t at = 0;
  while (at < kFilterListSize && list[at] != '\0') {
    std::string description(list + at);
    at += description.size() + 1;
    std::string pattern(at < kFilterListSize ? list + at : "");
    at += pattern.size() + 1;
    pairs.emplace_back(std::move(description), std::move(pattern));
  }
  return pairs;
}

int runProgram(int waitMs, std::string startPath) {
  // Before Qt or a worker starts a thread: a job into a FIFO whose reader has gone, or past the
  // file-size limit, fails with box 35 instead of taking the window and its settings with it.
  files::reportWriteSignalsAsErrors();
  // The application object takes the program's name only: the path is the window's.
  static char name[] = "halvic";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  if (!ui::initApplication(argc, argv)) {
    // No window can be shown, so no box either: say it where it can still be read.
    std::fprintf(stderr, "Halvic: %s (DISPLAY ani WAYLAND_DISPLAY nejsou nastaveny)\n",
                 res::text(res::Text::DialogFailed));
    return 1;
  }

  loadSettings();

  char filterList[kFilterListSize];
  fillFilterList(filterList);
  ui::BrowseRecord browseRecord;
  browseRecord.filters = readFilterList(filterList);
  browseRecord.filterIndex = 1;

  std::unique_ptr<Converter> converter(new (std::nothrow) Converter);
  if (!converter) {
    window::showError(res::Text::OutOfMemory, nullptr);
    return 1;
  }

  window::attach(converter.get(), &browseRecord, &settings);
  window::openAtStart(std::move(startPath));
  if (ui::runDialog(res::mainDialog(), window::mainWindowProc) == -1) {
    window::showFatal(res::Text::DialogFailed, nullptr);
  } else {
    window::saveChoices(nullptr);
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));

  // The worker was asked to stop when the window closed; the Converter goes only after it ended.
  while (!converter->waitForWorker(1000)) {
  }
  converter->releaseBuffer();
  converter.reset();
  window::attach(nullptr, nullptr, nullptr);
  return 0;
}

}  // namespace halvic::app
