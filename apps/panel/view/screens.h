#pragma once
// The panel host's own screens beside the maintenance display: the due list (coloured by state,
// due dates in the language's format, a PDF report) and the journal (newest first, filter by
// item). Footer keys that the project assigns (project.toml [panel.screens] due = 5, journal = 6)
// open them over the display; each has a way back.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include <string>

#include "scenario/session.h"

namespace tavoline::panel {

class PanelView;

struct ScreenKeys {
    int due = 0;      // footer key 1..11 that opens the due list; 0: none
    int journal = 0;  // footer key that opens the journal
};
// [panel.screens] of the project's project.toml; missing or invalid keys are 0.
ScreenKeys readScreenKeys(const std::string& projectToml);

class Screens {
public:
    Screens(PanelView& view, scenario::Session& session, ScreenKeys keys);
    ~Screens();
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    // Hooks the assigned footer keys of the session's control (again after a new control).
    void attach();
    // Call after every tick and event: follows a new control and the data of the open screen.
    void refresh();

    enum class Which { none, due, journal };
    void open(Which w);
    void back() { open(Which::none); }
    Which current() const { return current_; }
    QWidget* currentWidget() const;
    // Writes the report of the project (log/report.pdf); returns its path, empty when it failed.
    std::string writeReport();

    // For tests and screenshots.
    QTableWidget& dueTable() { return *dueTable_; }
    QTableWidget& journalTable() { return *journalTable_; }
    QComboBox& itemFilter() { return *itemFilter_; }
    QPushButton& dueBack() { return *dueBack_; }
    QPushButton& journalBack() { return *journalBack_; }
    QPushButton& reportButton() { return *report_; }
    QLabel& reportStatus() { return *reportStatus_; }

private:
    QString text(const char* key, const char* fallback) const;
    QString stateText(const std::string& state) const;
    QString dateText(std::int64_t t) const;
    void build();
    void place();
    void fillDue();
    void fillJournal();

    PanelView& view_;
    scenario::Session& session_;
    ScreenKeys keys_;
    std::uint64_t attachedTo_ = 0;  // the session's control count when the keys were hooked
    Which current_ = Which::none;
    QWidget* due_ = nullptr;
    QWidget* journal_ = nullptr;
    QTableWidget* dueTable_ = nullptr;
    QTableWidget* journalTable_ = nullptr;
    QComboBox* itemFilter_ = nullptr;
    QPushButton* dueBack_ = nullptr;
    QPushButton* journalBack_ = nullptr;
    QPushButton* report_ = nullptr;
    QLabel* reportStatus_ = nullptr;
    std::int64_t journalShownSeq_ = -1;
};

}  // namespace tavoline::panel
