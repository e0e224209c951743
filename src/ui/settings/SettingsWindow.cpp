/*
 * Builds the settings dialog and runs it: four rows, one per farewell, each with a message field,
 * a picture field and live previews. The fields hold the edits, and the document keeps the
 * settings as read. changes() compares the two, and both saving and trial runs start from that
 * comparison, so nothing else has to record what was edited. A trial writes the edited settings to
 * a temporary folder and starts this program again as a child that reads them there. Failures
 * arrive as exceptions and are shown as messages.
 */
#include "SettingsWindow.h"

#include "core/FarewellPreview.h"
#include "core/PictureFile.h"
#include "ui/DuskellApplication.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace duskell {

// The widgets of one farewell that are needed after the row is built. The pointers own nothing:
// each widget is a child of the window, which deletes it. The header only declares this type, so
// code that needs it complete belongs in this file.
struct SettingsWindow::Row {
    QLineEdit* message = nullptr;
    QLabel* preview = nullptr;
    QLineEdit* picture = nullptr;
    QLabel* thumbnail = nullptr;
    QLabel* pictureProblem = nullptr;
    QPushButton* tryIt = nullptr;
};

namespace {

// Bytes that are not valid in the file name encoding do not survive the way into the field and
// back, which is why changes() does not rely on pathFromField() alone.
QString pathForField(const Text& bytes) {
    return QFile::decodeName(bytes);
}

Text pathFromField(const QString& text) {
    return QFile::encodeName(text);
}

// The command-line mode that plays slot `slot` (the mode table read backwards).
QString modeOfSlot(int slot) {
    return QString::number(slot); // 0 shut down, 1 restart, 2 log off, 3 "any other"
}

} // namespace

QString SettingsWindow::slotTitle(int slot) {
    switch (slot) {
    case 0:
        return tr("Shut down");
    case 1:
        return tr("Restart");
    case 2:
        return tr("Log off");
    default:
        return tr("Any other mode");
    }
}

// The document is set up first because buildRow() reads its settings to fill the fields. An
// exception from it leaves the constructor before any widget is made.
SettingsWindow::SettingsWindow(SettingsSaveTarget target, TrialRun trial, QWidget* parent)
    : QDialog(parent), document_(std::move(target)), trial_(std::move(trial)) {
    setWindowTitle(tr("Duskell Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("Each farewell's message and picture. Without a picture the frozen desktop is shown."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // Only whether the notice is empty counts here; the text shown is put together from the two
    // paths.
    if (!document_.target().notice.isEmpty()) {
        auto* notice = new QLabel(tr("The settings come from the system-wide file %1, which "
                                     "Duskell never changes. Saving writes them, with your "
                                     "changes, to your own file %2.")
                                      .arg(QFile::decodeName(document_.target().readFrom),
                                           QFile::decodeName(document_.target().path)),
                                  this);
        notice->setWordWrap(true);
        notice->setObjectName(QStringLiteral("notice"));
        layout->addWidget(notice);
    }
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    for (int slot = 0; slot < 4; ++slot)
        buildRow(slot, *grid, slot * 4);
    grid->setColumnStretch(1, 1); // the fields take the room there is

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    save_->setText(tr("&Save"));
    cancel_->setText(tr("&Cancel"));
    // Save is connected to save() and not to accept(), so the window closes only after the file
    // has been written. A failed or declined save leaves it open with the edits in place.
    connect(save_, &QPushButton::clicked, this, &SettingsWindow::save);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Defined here because destroying the unique_ptrs in rows_ needs the complete Row.
SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::buildRow(int slot, QGridLayout& grid, int line) {
    auto row = std::make_unique<Row>();
    const Settings& settings = document_.settings();

    auto* title =
        new QLabel(QStringLiteral("<b>%1</b>").arg(slotTitle(slot).toHtmlEscaped()), this);
    grid.addWidget(title, line, 0, 1, 5);

    row->message = new QLineEdit(settings.messages[slot].text(), this);
    row->message->setAccessibleName(tr("%1: message").arg(slotTitle(slot)));
    row->message->setPlaceholderText(tr("the default message"));
    row->message->setMinimumWidth(fontMetrics().averageCharWidth() * 36);
    auto* messageLabel = new QLabel(tr("&Message:"), this);
    messageLabel->setBuddy(row->message);
    row->preview = new QLabel(this);
    row->preview->setAccessibleName(tr("%1: message preview").arg(slotTitle(slot)));
    row->tryIt = new QPushButton(tr("&Try"), this);
    row->tryIt->setAutoDefault(false); // Enter in a field saves, it never starts a trial
    row->tryIt->setToolTip(tr("Play this farewell as a trial: nothing is ended."));
    grid.addWidget(messageLabel, line + 1, 0);
    grid.addWidget(row->message, line + 1, 1);
    grid.addWidget(row->tryIt, line + 1, 2);
    grid.addWidget(row->preview, line + 1, 4);

    row->picture = new QLineEdit(pathForField(settings.pictures[slot]), this);
    row->picture->setAccessibleName(tr("%1: picture file").arg(slotTitle(slot)));
    row->picture->setPlaceholderText(tr("none: the frozen desktop"));
    auto* pictureLabel = new QLabel(tr("&Picture:"), this);
    pictureLabel->setBuddy(row->picture);
    auto* choose = new QPushButton(tr("Choose…"), this);
    auto* none = new QPushButton(tr("None"), this);
    choose->setAutoDefault(false);
    none->setAutoDefault(false);
    row->thumbnail = new QLabel(this);
    row->thumbnail->setAccessibleName(tr("%1: picture preview").arg(slotTitle(slot)));
    row->pictureProblem = new QLabel(this);
    row->pictureProblem->setWordWrap(true);
    grid.addWidget(pictureLabel, line + 2, 0);
    grid.addWidget(row->picture, line + 2, 1);
    grid.addWidget(choose, line + 2, 2);
    grid.addWidget(none, line + 2, 3);
    // Spans all four lines of the row in the last column, beside the fields.
    grid.addWidget(row->thumbnail, line, 5, 4, 1);
    grid.addWidget(row->pictureProblem, line + 3, 1, 1, 4);

    // The plain pointer stays valid after the move, since only the ownership changes hands. The
    // row must be in rows_ before the update calls below, which look it up there by slot.
    Row* r = row.get();
    rows_[slot] = std::move(row);
    // textChanged also fires when code sets the text, so a picture picked in the file dialog or
    // cleared with None refreshes the thumbnail without a further call.
    connect(r->message, &QLineEdit::textChanged, this,
            [this, slot] { updateMessagePreview(slot); });
    connect(r->picture, &QLineEdit::textChanged, this,
            [this, slot] { updatePictureThumbnail(slot); });
    connect(choose, &QPushButton::clicked, this, [this, slot] { choosePicture(slot); });
    connect(none, &QPushButton::clicked, r->picture, &QLineEdit::clear);
    connect(r->tryIt, &QPushButton::clicked, this, [this, slot] { tryFarewell(slot); });
    // The fields got their first text before the connections existed, so the first previews have
    // to be drawn by hand.
    updateMessagePreview(slot);
    updatePictureThumbnail(slot);
}

void SettingsWindow::updateMessagePreview(int slot) {
    Row& row = *rows_[slot];
    const QString text = row.message->text();
    // An empty field previews the slot's default message, in line with the placeholder text.
    const Farewell message = text.isEmpty() ? defaultMessages()[slot] : Farewell::fromUnicode(text);
    row.preview->setPixmap(QPixmap::fromImage(messagePreview(message)));
}

void SettingsWindow::updatePictureThumbnail(int slot) {
    Row& row = *rows_[slot];
    const Text path = pathFromField(row.picture->text().trimmed());
    QImage picture;
    QString problem;
    if (!path.isEmpty()) {
        // Runs at every change of the field, so a path still being typed is tried as it stands and
        // reports a problem until it names a picture that loads.
        LoadedPicture loaded = loadPictureFile(path);
        if (loaded.image)
            picture = std::move(*loaded.image);
        else
            problem = tr("Not shown: %1 The frozen desktop is shown instead.").arg(loaded.failure);
    }
    // The picture is null both for an empty path and for a file that failed to load; only the
    // second sets a problem text.
    row.thumbnail->setPixmap(QPixmap::fromImage(pictureThumbnail(picture)));
    row.pictureProblem->setText(problem);
    row.pictureProblem->setVisible(!problem.isEmpty());
}

void SettingsWindow::choosePicture(int slot) {
    Row& row = *rows_[slot];
    const QString current = row.picture->text().trimmed();
    // Opens where the present picture lies: "/srv/pics/dusk.png" gives "/srv/pics". With an empty
    // field it starts in the home folder.
    const QString folder = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString chosen = QFileDialog::getOpenFileName(
        this, tr("Picture for: %1").arg(slotTitle(slot)), folder,
        tr("Pictures (*.bmp *.png *.jpg *.jpeg *.webp);;All files (*)"));
    // A cancelled dialog answers an empty string, and the field then keeps its path.
    if (!chosen.isEmpty())
        row.picture->setText(chosen);
}

// Only slots that differ from the settings as read get an entry, so a text typed and then put back
// counts as no change.
SettingsChanges SettingsWindow::changes() const {
    SettingsChanges changes;
    const Settings& settings = document_.settings();
    for (int slot = 0; slot < 4; ++slot) {
        const Row& row = *rows_[slot];
        if (row.message->text() != settings.messages[slot].text())
            changes.messages[slot] = row.message->text();
        const Text picture = pathFromField(row.picture->text());
        // Both tests are needed. With UTF-8 names, a stored byte FF is shown as a replacement
        // character, which encodes back to three other bytes: the first test sees a difference,
        // the second sees the field is untouched, and the stored path is kept.
        if (picture != settings.pictures[slot] &&
            row.picture->text() != pathForField(settings.pictures[slot]))
            changes.pictures[slot] = picture;
    }
    return changes;
}

// Plays the fields as they stand, unsaved edits included. Exceptions are caught here because they
// must not pass through Qt's signal delivery.
void SettingsWindow::tryFarewell(int slot) {
    try {
        trial_(slot, document_.withChanges(changes()));
    } catch (const std::exception& failure) {
        showFailure(QString::fromLocal8Bit(failure.what()));
    }
}

void SettingsWindow::save() {
    try {
        // The document calls back with these questions when it needs an answer; each returns true
        // only for Yes.
        const SettingsDocument::SaveResult result =
            document_.save(changes(), {[this] { return askOverwriteChanged(); },
                                       [this] {
                                           return askConvertToUtf8();
                                       }});
        if (result == SettingsDocument::SaveResult::Saved)
            accept();
    } catch (const std::exception& failure) {
        showFailure(QString::fromLocal8Bit(failure.what()));
    }
}

// Closing the box without choosing counts as No.
bool SettingsWindow::askOverwriteChanged() {
    return QMessageBox::question(
               this, windowTitle(),
               tr("The settings file %1 was changed by another program while this window was "
                  "open. Save your changes into it? The lines you did not change keep what is "
                  "in the file now.")
                   .arg(QFile::decodeName(document_.target().path))) == QMessageBox::Yes;
}

bool SettingsWindow::askConvertToUtf8() {
    return QMessageBox::question(
               this, windowTitle(),
               tr("The settings file %1 is written in Shift-JIS, which cannot hold a text you "
                  "entered. Turn the whole file into UTF-8? Duskell reads both; other programs "
                  "that read this file may expect Shift-JIS.")
                   .arg(QFile::decodeName(document_.target().path))) == QMessageBox::Yes;
}

void SettingsWindow::showFailure(const QString& what) {
    DuskellApplication::showException(what);
}

// This and the accessors below index rows_ unchecked: the slot must be 0 to 3.
QLineEdit* SettingsWindow::messageField(int slot) const {
    return rows_[slot]->message;
}
QLineEdit* SettingsWindow::pictureField(int slot) const {
    return rows_[slot]->picture;
}
QLabel* SettingsWindow::messagePreviewLabel(int slot) const {
    return rows_[slot]->preview;
}
QLabel* SettingsWindow::pictureThumbnailLabel(int slot) const {
    return rows_[slot]->thumbnail;
}
QPushButton* SettingsWindow::tryButton(int slot) const {
    return rows_[slot]->tryIt;
}
QPushButton* SettingsWindow::saveButton() const {
    return save_;
}
QPushButton* SettingsWindow::cancelButton() const {
    return cancel_;
}

// Returns as soon as the child has been asked to start. The folder must outlive this call, so it
// is on the heap: the early failures delete it here, and after that one of the two handlers below
// does.
void runTrialFarewell(int slot, const Text& settingsText) {
    // The trial reads its settings from a folder of its own; the folder goes when it ends.
    auto* folder = new QTemporaryDir;
    if (!folder->isValid() || !QDir(folder->path()).mkpath(QStringLiteral("duskell"))) {
        delete folder;
        throw std::runtime_error("Cannot make a temporary folder for the trial run.");
    }
    QFile file(folder->filePath(QStringLiteral("duskell/Duskell.ini")));
    // A short write counts as a failure too, so the child is not started on part of the settings.
    if (!file.open(QIODevice::WriteOnly) || file.write(settingsText) != settingsText.size()) {
        delete folder;
        throw std::runtime_error("Cannot write the settings of the trial run.");
    }
    // QFile buffers what it writes; closing hands the bytes to the system before the child looks
    // for them.
    file.close();
    auto* process = new QProcess(qApp);
    // The child gets a copy of the whole environment with just the configuration folder replaced,
    // so it still finds the display and the session.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder->path());
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // deleteLater() because the process is still emitting this signal and must not be destroyed
    // inside it.
    QObject::connect(process, &QProcess::finished, process, [process, folder] {
        delete folder;
        process->deleteLater();
    });
    QObject::connect(
        process, &QProcess::errorOccurred, process,
        [process, folder](QProcess::ProcessError error) {
            // A child that fails to start never emits finished, so the cleanup falls to this
            // handler. After a crash finished does follow, and cleaning up here as well would
            // delete the folder twice.
            if (error != QProcess::FailedToStart)
                return;
            DuskellApplication::showException(
                QStringLiteral("The trial run could not start: %1").arg(process->errorString()));
            delete folder;
            process->deleteLater();
        });
    // This very program (the executable as the kernel knows it), asked for a dry run.
    process->start(QStringLiteral("/proc/self/exe"),
                   {QStringLiteral("--dry-run"), QStringLiteral("--"), modeOfSlot(slot)});
}

// Answers 1 when the target is refused or an exception ends the run, and 0 once the window has
// closed, whether by Save or Cancel.
int runSettingsWindow(const SettingsLocation& location) {
    SettingsSaveTarget target =
        settingsSaveTarget(location, userSettingsPath(processSettingsEnvironment()),
                           [](const Text& path) { return ::access(path.constData(), W_OK) == 0; });
    if (!target.refusal.isEmpty()) {
        DuskellApplication::showException(target.refusal);
        return 1;
    }
    try {
        SettingsWindow window(std::move(target), runTrialFarewell);
        window.show();
        window.exec(); // saved or cancelled, the run went as the person wished
        return 0;
    } catch (const std::exception& failure) {
        DuskellApplication::showException(QString::fromLocal8Bit(failure.what()));
        return 1;
    }
}

} // namespace duskell
