// The "..." buttons' dialog. Qt's own file dialog reads names as UTF-8 and leaves out every
// name that is not, which an old archive unpacked here is full of (names in code page 852 or
// Windows 1250 bytes); this one lists a folder from the bytes the system gives, shows such a
// name with its foreign bytes written as "\xNN", as the program's messages write them, and
// gives back the bytes themselves. Its layout and keys are those of Qt's dialog. It is the one
// file dialog here, not only for a folder that holds such names: what a folder holds is known
// only once it is listed, and the user walks from folder to folder inside the dialog.

#include <QAbstractTableModel>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/window_chooser.h"
#include "platform/window_qt.h"
#include "text/utf8.h"

namespace halvic::ui {

namespace {

// ---- paths as bytes ---------------------------------------------------------------------------

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parentOf(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

std::string lastPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An absolute path, from the working folder for a relative one, with "." and ".." taken as
// written and no separator doubled or at the end.
std::string absolute(const std::string& path) {
  std::string whole = path;
  if (whole.empty() || whole[0] != '/') {
    std::string here(PATH_MAX, '\0');
    whole = (::getcwd(here.data(), here.size()) ? std::string(here.c_str()) : std::string("/")) +
            "/" + whole;
  }
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= whole.size()) {
    std::size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString shown(const std::string& bytes) { return toQt(utf8::shownName(bytes)); }

// "Složka „…“ …" with the folder's name as messages show it.
QString aboutFolder(const char* before, const std::string& folder, const QString& after) {
  return QString::fromUtf8(before) + QStringLiteral(" „") + shown(folder) + QStringLiteral("“") +
         after;
}

// ---- one folder's entries -----------------------------------------------------------------

struct Entry {
  enum Kind { Up, Folder, File } kind = File;
  std::string name;  // as the system gives it
  QString shown;     // as the list shows it
  bool link = false;
  char other = 0;  // not a regular file: 'p' a FIFO, 's' a socket, 'd' a device, 'b' a broken link
  bool sized = false;
  qint64 size = 0;
  qint64 modified = -1;  // seconds since 1970; -1 unknown
};

struct Listed {
  std::vector<Entry> entries;
  bool opened = false;  // false: the folder could not be opened at all
  int error = 0;        // why it could not be read (in full), or 0
};

// What the list shows of `folder`: ".." first (but at the root), the folders, then the files
// that one of `patterns` matches, each part in the order of Czech, names beginning with a dot
// only when `hidden`. Read through the folder held open, so that what is listed is what is
// entered.
Listed listFolder(const std::string& folder, bool foldersOnly, bool hidden,
                  const std::vector<std::string>& patterns) {
  Listed listed;
  files::Directory dir;
  if (!files::openDirectory(folder.c_str(), dir)) {
    listed.error = errno;
    return listed;
  }
  listed.opened = true;
  std::vector<Entry> found;
  files::Search search;
  files::DirectoryEntry entry;
  files::SearchResult result = search.first(dir, "*", entry);
  for (; result == files::SearchResult::Found; result = search.next(entry)) {
    if (entry.name == "." || entry.name == "..") continue;
    if (!hidden && entry.name[0] == '.') continue;
    Entry e;
    e.name = std::move(entry.name);
    struct stat st;
    const bool known = ::fstatat(dir.handle(), e.name.c_str(), &st, 0) == 0;
    if (entry.kind == files::EntryKind::Directory) {
      e.kind = Entry::Folder;
    } else if (known && S_ISDIR(st.st_mode)) {
      e.kind = Entry::Folder;  // a link to a folder: entered as the user asks
      e.link = true;
    } else {
      e.kind = Entry::File;
      if (!known) e.other = 'b';
      else if (S_ISFIFO(st.st_mode)) e.other = 'p';
      else if (S_ISSOCK(st.st_mode)) e.other = 's';
      else if (!S_ISREG(st.st_mode)) e.other = 'd';
    }
    if (e.kind == Entry::File && foldersOnly) continue;
    if (e.kind == Entry::File && !patterns.empty() &&
        std::none_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
          return files::matchesPattern(p.c_str(), e.name.c_str());
        }))
      continue;
    if (known) {
      e.sized = S_ISREG(st.st_mode);
      e.size = static_cast<qint64>(st.st_size);
      e.modified = static_cast<qint64>(st.st_mtime);
    }
    e.shown = shown(e.name);
    found.push_back(std::move(e));
  }
  if (result == files::SearchResult::Failed) listed.error = errno;

  // Sorted by keys made once each, which keeps a folder of many thousand names quick.
  QCollator collator{QLocale()};
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<QCollatorSortKey> keys;
  keys.reserve(found.size());
  for (const Entry& e : found) keys.push_back(collator.sortKey(e.shown));
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (found[a].kind != found[b].kind) return found[a].kind < found[b].kind;
    const int by = keys[a].compare(keys[b]);
    return by != 0 ? by < 0 : found[a].name < found[b].name;
  });
  if (folder != "/") {
    Entry up;
    up.kind = Entry::Up;
    up.name = "..";
    up.shown = QStringLiteral("..");
    listed.entries.push_back(std::move(up));
  }
  for (std::size_t i : order) listed.entries.push_back(std::move(found[i]));
  return listed;
}

QString typeOf(const Entry& e) {
  switch (e.kind) {
    case Entry::Up: return QStringLiteral("Nadřazená složka");
    case Entry::Folder: return QStringLiteral("Složka");
    case Entry::File: break;
  }
  switch (e.other) {
    case 'p': return QStringLiteral("Roura");
    case 's': return QStringLiteral("Soket");
    case 'd': return QStringLiteral("Zařízení");
    case 'b': return QStringLiteral("Odkaz bez cíle");
  }
  const std::size_t dot = e.name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == e.name.size())
    return QStringLiteral("Soubor");
  return QStringLiteral("Soubor ") + shown(e.name.substr(dot + 1)).toUpper();
}

// Bytes as "512 B" and "1,5 KiB": Qt's own words for a few bytes take the wrong Czech plural.
QString sizeText(qint64 size) {
  return size < 1024 ? QLocale().toString(size) + QStringLiteral(" B")
                     : QLocale().formattedDataSize(size, 1);
}

class Listing : public QAbstractTableModel {
 public:
  enum Column { Name, Size, Type, Modified, Columns };

  explicit Listing(QObject* parent) : QAbstractTableModel(parent) {}
  void reset(std::vector<Entry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
  }
  const std::vector<Entry>& entries() const { return entries_; }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Columns; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount({})) return {};
    const Entry& e = entries_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    if (role == Qt::DisplayRole) {
      switch (column) {
        case Name: return e.shown;
        case Size: return e.sized ? sizeText(e.size) : QString();
        case Type: return typeOf(e);
        case Modified:
          return e.modified < 0 || e.kind == Entry::Up
                     ? QString()
                     : QLocale().toString(QDateTime::fromSecsSinceEpoch(e.modified),
                                          QLocale::ShortFormat);
      }
    } else if (role == Qt::DecorationRole && column == Name) {
      QStyle* style = QApplication::style();
      return style->standardIcon(e.kind == Entry::Up       ? QStyle::SP_FileDialogToParent
                                 : e.kind == Entry::Folder ? (e.link ? QStyle::SP_DirLinkIcon
                                                                     : QStyle::SP_DirIcon)
                                                           : QStyle::SP_FileIcon);
    } else if (role == Qt::ToolTipRole && column == Name && e.shown != toQt(e.name)) {
      return QStringLiteral(
          "Bajty názvu, které nejsou znakem UTF-8, a řídicí znaky jsou zapsány jako \\xNN.");
    } else if (role == Qt::TextAlignmentRole && column == Size) {
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
      case Name: return QStringLiteral("Název");
      case Size: return QStringLiteral("Velikost");
      case Type: return QStringLiteral("Typ");
      case Modified: return QStringLiteral("Datum změny");
    }
    return {};
  }

 private:
  std::vector<Entry> entries_;
};

// Enter takes the entry (opens a folder, picks a file), Backspace goes up; both stay here
// rather than reaching the dialog's default button.
class EntryView : public QTreeView {
 public:
  using QTreeView::QTreeView;
  std::function<void()> onEnter, onBack;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onEnter) {
      e->accept();
      onEnter();
    } else if (e->key() == Qt::Key_Backspace && onBack) {
      e->accept();
      onBack();
    } else {
      QTreeView::keyPressEvent(e);
    }
  }
};

class Chooser : public QDialog {
 public:
  Chooser(QWidget* owner, BrowseRecord& record);
  void startFrom(const std::string& path);
  const std::string& chosen() const { return chosen_; }
  int filterIndex() const { return filters_ ? filters_->currentIndex() + 1 : 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    keepOnScreen(this);
  }

 private:
  bool folders() const { return pick_ == BrowseRecord::Pick::Folder; }
  std::vector<std::string> patterns() const;
  // Lists `folder` and shows it, the entry `select` current; false, staying where it was, when
  // the folder cannot be opened (unless nothing was shown yet).
  bool enter(const std::string& folder, const std::string& select = {});
  void relist();
  void goUp();
  void takeEntry();            // Enter in the list, a double click
  void takeTyped();            // the accept button, Enter in the name field
  std::string typedBytes() const;
  void finish(const std::string& path);
  void say(const QString& problem);
  void entryChanged(const QModelIndex& current);

  BrowseRecord& record_;
  const BrowseRecord::Pick pick_;
  std::string folder_;  // shown now, absolute
  bool shownYet_ = false;
  bool showHidden_ = false;
  std::string typedPattern_;  // a pattern typed into the name field, in place of the filter's
  std::string restBytes_;     // the start path's part below the folder shown, and how it shows
  QString restShown_;
  bool quiet_ = false;        // the list's current entry moves without touching the name field
  std::vector<std::string> lookInPaths_;
  std::string chosen_;

  QComboBox* lookIn_;
  QToolButton* up_;
  EntryView* view_;
  Listing* listing_;
  QLineEdit* name_;
  QComboBox* filters_ = nullptr;
  QPushButton* accept_;
  QLabel* problem_;
};

Chooser::Chooser(QWidget* owner, BrowseRecord& record)
    : QDialog(owner), record_(record), pick_(record.pick) {
  setWindowTitle(toQt(record.title));
  setSizeGripEnabled(true);
  auto* grid = new QGridLayout(this);

  auto* lookInLabel = new QLabel(QStringLiteral("&Hledat v:"), this);
  lookIn_ = new QComboBox(this);
  lookIn_->setObjectName(QStringLiteral("lookIn"));
  lookIn_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  lookIn_->setMinimumContentsLength(20);
  lookInLabel->setBuddy(lookIn_);
  up_ = new QToolButton(this);
  up_->setObjectName(QStringLiteral("up"));
  up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  up_->setToolTip(QStringLiteral("O úroveň výš (Backspace)"));
  up_->setAccessibleName(QStringLiteral("O úroveň výš"));
  up_->setAutoRaise(true);
  grid->addWidget(lookInLabel, 0, 0);
  grid->addWidget(lookIn_, 0, 1);
  grid->addWidget(up_, 0, 2);

  view_ = new EntryView(this);
  view_->setObjectName(QStringLiteral("entries"));
  listing_ = new Listing(view_);
  view_->setModel(listing_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setExpandsOnDoubleClick(false);
  const QFontMetrics metrics(font());
  QHeaderView* header = view_->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(Listing::Name, QHeaderView::Stretch);
  const int room = metrics.averageCharWidth() * 3;
  header->resizeSection(Listing::Size, metrics.horizontalAdvance(QStringLiteral("1023,9 KiB")) + room);
  header->resizeSection(Listing::Type, metrics.horizontalAdvance(QStringLiteral("Nadřazená složka")) + room);
  header->resizeSection(Listing::Modified,
                        metrics.horizontalAdvance(QLocale().toString(
                            QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat)) +
                            room);
  grid->addWidget(view_, 1, 0, 1, 3);

  auto* nameLabel =
      new QLabel(folders() ? QStringLiteral("&Složka:") : QStringLiteral("Název &souboru:"), this);
  nameLabel->setObjectName(QStringLiteral("nameLabel"));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("name"));
  nameLabel->setBuddy(name_);
  accept_ = new QPushButton(pick_ == BrowseRecord::Pick::Folder     ? QStringLiteral("&Vybrat složku")
                            : pick_ == BrowseRecord::Pick::SaveFile ? QStringLiteral("&Uložit")
                                                                     : QStringLiteral("&Otevřít"),
                            this);
  accept_->setObjectName(QStringLiteral("accept"));
  accept_->setDefault(true);
  grid->addWidget(nameLabel, 2, 0);
  grid->addWidget(name_, 2, 1);
  grid->addWidget(accept_, 2, 2);

  auto* cancel = new QPushButton(QStringLiteral("Zrušit"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setAutoDefault(false);
  if (!folders() && !record.filters.empty()) {
    auto* typeLabel = new QLabel(QStringLiteral("Soubory &typu:"), this);
    filters_ = new QComboBox(this);
    filters_->setObjectName(QStringLiteral("filters"));
    typeLabel->setBuddy(filters_);
    for (const auto& filter : record.filters) filters_->addItem(toQt(filter.first));
    const int index = record.filterIndex >= 1 &&
                              record.filterIndex <= static_cast<int>(record.filters.size())
                          ? record.filterIndex
                          : 1;
    filters_->setCurrentIndex(index - 1);
    grid->addWidget(typeLabel, 3, 0);
    grid->addWidget(filters_, 3, 1);
  }
  grid->addWidget(cancel, 3, 2);

  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("problem"));
  problem_->setWordWrap(true);
  problem_->hide();
  grid->addWidget(problem_, 4, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(1, 1);

  setTabOrder(view_, name_);
  if (filters_) setTabOrder(name_, filters_);
  setTabOrder(filters_ ? static_cast<QWidget*>(filters_) : name_, accept_);
  setTabOrder(accept_, cancel);
  setTabOrder(cancel, lookIn_);

  view_->onEnter = [this] { takeEntry(); };
  view_->onBack = [this] { goUp(); };
  connect(view_, &QAbstractItemView::doubleClicked, this, [this] { takeEntry(); });
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { entryChanged(current); });
  connect(up_, &QToolButton::clicked, this, [this] { goUp(); });
  auto* upKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
  connect(upKey, &QShortcut::activated, this, [this] { goUp(); });
  connect(lookIn_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(lookInPaths_.size()))
      enter(lookInPaths_[static_cast<std::size_t>(index)]);
  });
  connect(accept_, &QPushButton::clicked, this, [this] { takeTyped(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  if (filters_) connect(filters_, &QComboBox::activated, this, [this] {
      typedPattern_.clear();
      relist();
    });
  // A name begun with a dot shows the hidden entries, which are otherwise left out.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    const bool hidden = text.startsWith(QLatin1Char('.'));
    if (hidden != showHidden_) {
      showHidden_ = hidden;
      relist();
    }
  });
  name_->installEventFilter(this);

  const QRect screenRoom = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  resize(std::min(metrics.averageCharWidth() * 96, screenRoom.width() * 9 / 10),
         std::min(metrics.lineSpacing() * 26, screenRoom.height() * 9 / 10));
}

// The arrows and page keys in the name field move through the list, as in Qt's dialog.
bool Chooser::eventFilter(QObject* watched, QEvent* e) {
  if (watched == name_ && e->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(e)->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        QApplication::sendEvent(view_, e);
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, e);
}

std::vector<std::string> Chooser::patterns() const {
  std::string all = typedPattern_;
  if (all.empty() && filters_)
    all = record_.filters[static_cast<std::size_t>(filters_->currentIndex())].second;
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= all.size()) {
    std::size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    if (end > at) out.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Opens the dialog at the deepest folder of `path` that is there and puts the rest of the path
// in the name field, so that confirming gives back the whole path.
void Chooser::startFrom(const std::string& path) {
  std::string folder = absolute(path);
  std::string rest;
  while (folder != "/" && !isFolder(folder)) {
    rest = rest.empty() ? lastPart(folder) : lastPart(folder) + "/" + rest;
    folder = parentOf(folder);
  }
  showHidden_ = rest.starts_with('.');  // a name begun with a dot, as if typed
  enter(folder, rest);
  restBytes_ = rest;
  restShown_ = shown(rest);
  name_->setText(restShown_);
  name_->selectAll();
  // A name to write is typed; a name to read or a folder is looked for in the list.
  if (pick_ == BrowseRecord::Pick::SaveFile) name_->setFocus();
  else view_->setFocus();
}

bool Chooser::enter(const std::string& folder, const std::string& select) {
  Listed listed = listFolder(folder, folders(), showHidden_, patterns());
  if (!listed.opened && shownYet_) {
    say(aboutFolder("Složku", folder, QStringLiteral(" nelze otevřít: ")) +
        toQt(files::systemReason(listed.error)));
    return false;
  }
  shownYet_ = true;
  folder_ = folder;
  const auto& entries = listed.entries;
  int current = 0;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!select.empty() && entries[i].name == select) current = static_cast<int>(i);
  const bool selected = !select.empty() && !entries.empty() &&
                        entries[static_cast<std::size_t>(current)].name == select;
  quiet_ = true;
  listing_->reset(std::move(listed.entries));
  if (listing_->rowCount({}) > 0) {
    const QModelIndex index = listing_->index(current, 0);
    view_->setCurrentIndex(index);
    if (!selected) view_->selectionModel()->clearSelection();
    view_->scrollTo(index);
  }
  quiet_ = false;

  lookInPaths_.clear();
  lookIn_->clear();
  for (std::string at = folder;; at = parentOf(at)) {
    lookInPaths_.push_back(at);
    lookIn_->addItem(style()->standardIcon(QStyle::SP_DirIcon), shown(at));
    if (at == "/") break;
  }
  lookIn_->setCurrentIndex(0);
  up_->setEnabled(folder != "/");

  say(listed.error ? aboutFolder("Složku", folder, QStringLiteral(" nelze přečíst: ")) +
                         toQt(files::systemReason(listed.error))
                   : QString());
  return true;
}

void Chooser::relist() {
  const QModelIndex current = view_->currentIndex();
  const std::string select =
      current.isValid() ? listing_->entries()[static_cast<std::size_t>(current.row())].name : "";
  const QString typed = name_->text();
  enter(folder_, select);
  name_->setText(typed);
}

void Chooser::goUp() {
  if (folder_ == "/") return;
  const std::string from = lastPart(folder_);
  if (enter(parentOf(folder_), from)) name_->clear();
}

void Chooser::entryChanged(const QModelIndex& current) {
  if (quiet_ || !current.isValid()) return;
  const Entry& e = listing_->entries()[static_cast<std::size_t>(current.row())];
  name_->setText(e.kind == Entry::Up ? QString() : e.shown);
}

void Chooser::takeEntry() {
  const QModelIndex current = view_->currentIndex();
  if (!current.isValid()) return;
  const Entry& e = listing_->entries()[static_cast<std::size_t>(current.row())];
  if (e.kind == Entry::Up) {
    goUp();
  } else if (e.kind == Entry::Folder) {
    if (enter(joined(folder_, e.name))) name_->clear();
  } else {
    finish(joined(folder_, e.name));
  }
}

// The name field's text as bytes: a listed name as shown, or the start's own rest, stands for
// the bytes it was made from; anything else typed is taken as it reads.
std::string Chooser::typedBytes() const {
  const QString text = name_->text();
  const QModelIndex current = view_->currentIndex();
  if (current.isValid()) {
    const Entry& e = listing_->entries()[static_cast<std::size_t>(current.row())];
    if (e.kind != Entry::Up && e.shown == text) return e.name;
  }
  for (const Entry& e : listing_->entries())
    if (e.kind != Entry::Up && e.shown == text) return e.name;
  if (!restShown_.isEmpty() && text == restShown_) return restBytes_;
  return fromQt(text);
}

void Chooser::takeTyped() {
  const std::string typed = typedBytes();
  if (typed.empty()) {
    // The folder shown is the one chosen; in a file dialog the entry chosen in the list, if any.
    if (folders()) finish(folder_);
    else if (view_->selectionModel()->isSelected(view_->currentIndex())) takeEntry();
    return;
  }
  if (!folders() && typed.find_first_of("*?") != std::string::npos &&
      typed.find('/') == std::string::npos) {
    typedPattern_ = typed;
    relist();
    return;
  }
  const std::string path = absolute(typed[0] == '/' ? typed : joined(folder_, typed));
  if (isFolder(path) && !folders()) {
    if (enter(path)) name_->clear();
    return;
  }
  finish(path);
}

// OFN_PATHMUSTEXIST: the dialog stays open while the folder the chosen name is in (for a
// folder dialog, the folder itself) does not exist, and says so.
void Chooser::finish(const std::string& path) {
  if (record_.pathMustExist) {
    const std::string folder = folders() ? path : parentOf(path);
    if (!isFolder(folder)) {
      say(aboutFolder("Složka", folder, QStringLiteral(" neexistuje.")));
      return;
    }
  }
  chosen_ = path;
  accept();
}

void Chooser::say(const QString& problem) {
  problem_->setText(problem);
  problem_->setVisible(!problem.isEmpty());
}

}  // namespace

void keepOnScreen(QWidget* widget) {
  if (!widget->screen()) return;
  const QRect room = widget->screen()->availableGeometry();
  const QRect frame = widget->frameGeometry();
  const int x =
      std::clamp(frame.x(), room.left(), std::max(room.left(), room.right() - frame.width() + 1));
  const int y =
      std::clamp(frame.y(), room.top(), std::max(room.top(), room.bottom() - frame.height() + 1));
  if (x != frame.x() || y != frame.y())
    widget->move(widget->pos() + QPoint(x - frame.x(), y - frame.y()));
}

bool chooseFile(QWidget* owner, BrowseRecord& record, std::string& path) {
  Chooser chooser(owner, record);
  chooser.startFrom(path);
  if (chooser.exec() != QDialog::Accepted) return false;
  path = chooser.chosen();
  if (chooser.filterIndex() > 0) record.filterIndex = chooser.filterIndex();
  return true;
}

}  // namespace halvic::ui
