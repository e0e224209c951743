#pragma once
// The settings window (duskell --settings): for each farewell its message and its picture,
// each with a preview drawn as the farewell draws it, and a trial run; Save writes the settings
// file the program reads, Cancel writes nothing.
#include "core/SettingsWriter.h"

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace duskell {

class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    // Plays one farewell as a dry run: the slot (0..3) and the settings text it is to read.
    using TrialRun = std::function<void(int slot, const Text& settingsText)>;

    // Throws std::runtime_error (with a message for the person) when the settings cannot be
    // read for saving.
    SettingsWindow(SettingsSaveTarget target, TrialRun trial, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // The person's changes against the file as it was read.
    SettingsChanges changes() const;

    // The widgets of slot `slot`, for the tests that drive the window.
    QLineEdit* messageField(int slot) const;
    QLineEdit* pictureField(int slot) const;
    QLabel* messagePreviewLabel(int slot) const;
    QLabel* pictureThumbnailLabel(int slot) const;
    QPushButton* tryButton(int slot) const;
    QPushButton* saveButton() const;
    QPushButton* cancelButton() const;

    // The title of each row: shut down, restart, log off, any other mode.
    static QString slotTitle(int slot);

private:
    struct Row;
    void buildRow(int slot, QGridLayout& grid, int line);
    void updateMessagePreview(int slot);
    void updatePictureThumbnail(int slot);
    void choosePicture(int slot);
    void tryFarewell(int slot);
    void save();
    bool askOverwriteChanged();
    bool askConvertToUtf8();
    void showFailure(const QString& what);

    SettingsDocument document_;
    TrialRun trial_;
    std::array<std::unique_ptr<Row>, 4> rows_;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Starts this very program as a child with --dry-run and the mode of `slot`, reading
// `settingsText` from a settings folder of its own (XDG_CONFIG_HOME), kept until it ends.
void runTrialFarewell(int slot, const Text& settingsText);

// `duskell --settings`: the window for the settings file this run would read; the exit status.
int runSettingsWindow(const SettingsLocation& location);

} // namespace duskell
