// The panel's due list and journal screens: opened by the footer keys the project assigns, back
// to the display, rows coloured by state, due dates in the language's format, the journal newest
// first with its item filter, and the report from the due list.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "journal/journal_db.h"
#include "support/fixtures.h"
#include "view/panel_view.h"
#include "view/screens.h"

namespace tavoline {
namespace {

namespace pj = platform::journal;

class Screens : public test::SessionTest {
protected:
    void begin(const std::string& language = "en") {
        scenario::PanelOptions o;
        o.language = language;
        o.simulatedClockFrom = std::chrono::system_clock::time_point(std::chrono::seconds(1798761600));
        start(o);
        view = std::make_unique<panel::PanelView>([this] { return &session->tvl().model(); });
        view->setRuntime(&session->runtime());
        view->show();
        screens = std::make_unique<panel::Screens>(*view, *session, panel::readScreenKeys(project.file("project.toml")));
        settle();
    }
    void TearDown() override {
        screens.reset();
        view.reset();
    }
    void settle() {
        view->refresh();
        screens->refresh();
        QApplication::processEvents();
    }
    void act(const std::string& script) {
        run(script);
        settle();
    }
    QString cellText(QTableWidget& t, int r, int c) { return t.item(r, c) ? t.item(r, c)->text() : QString(); }
    std::unique_ptr<panel::PanelView> view;
    std::unique_ptr<panel::Screens> screens;
};

TEST_F(Screens, AssignedFooterKeysOpenTheScreensAndBackReturnsToTheDisplay) {
    begin();
    EXPECT_EQ(panel::readScreenKeys(project.file("project.toml")).due, 5);
    EXPECT_EQ(panel::readScreenKeys(project.file("project.toml")).journal, 6);
    EXPECT_EQ(screens->currentWidget(), nullptr);

    act("footer 5");
    ASSERT_EQ(screens->current(), panel::Screens::Which::due);
    QWidget* due = screens->currentWidget();
    EXPECT_TRUE(due->isVisible());
    EXPECT_EQ(due->geometry(), QRect(view->origin(), view->panelSize())) << "covers the panel";
    QTest::mouseClick(&screens->dueBack(), Qt::LeftButton);
    settle();
    EXPECT_EQ(screens->current(), panel::Screens::Which::none);
    EXPECT_FALSE(due->isVisible());

    act("footer 6");
    EXPECT_EQ(screens->current(), panel::Screens::Which::journal);
    QTest::mouseClick(&screens->journalBack(), Qt::LeftButton);
    settle();
    EXPECT_EQ(screens->current(), panel::Screens::Which::none);

    act("footer 1");
    EXPECT_EQ(screens->current(), panel::Screens::Which::none) << "a key the project did not assign";

    act("recreate");
    act("footer 5");
    EXPECT_EQ(screens->current(), panel::Screens::Which::due) << "the keys of a new control open them too";
}

TEST_F(Screens, DueListRowsAreColouredByStateWithDatesInTheLanguagesFormat) {
    begin("de");
    act("tick 400\nfooter 5");
    QTableWidget& t = screens->dueTable();
    const pj::DueList d = session->watch().dueList(session->tvl(), pj::unixSeconds(session->clock().now()));
    ASSERT_EQ(t.rowCount(), 24);
    ASSERT_EQ(static_cast<std::size_t>(t.rowCount()), d.items.size());
    const std::map<std::string, QColor> colour = {
        {"due", QColor(0xFF, 0x90, 0x90)}, {"due_soon", QColor(0xFF, 0xE0, 0x70)}, {"not_due", QColor(0xB8, 0xF0, 0xB8)}};
    std::set<std::string> seen;
    for (int r = 0; r < t.rowCount(); ++r) {
        const pj::DueItem& x = d.items[static_cast<std::size_t>(r)];
        EXPECT_EQ(cellText(t, r, 0).toInt(), x.item);
        EXPECT_EQ(t.item(r, 1)->background().color(), colour.at(x.state)) << x.item << " " << x.state;
        seen.insert(x.state);
        const std::map<std::string, QString> stateText = {{"due", QString::fromUtf8("Fällig")},
                                                          {"due_soon", QString::fromUtf8("Bald fällig")},
                                                          {"not_due", QString::fromUtf8("Nicht fällig")}};
        EXPECT_EQ(cellText(t, r, 5), stateText.at(x.state));
        ASSERT_TRUE(x.dueAt) << "the rate is known after six minutes";
        EXPECT_EQ(cellText(t, r, 7),
                  QLocale("de").toString(QDateTime::fromSecsSinceEpoch(*x.dueAt), QLocale::ShortFormat));
    }
    EXPECT_GE(seen.size(), 2u) << "the example has items in more than one state";
    EXPECT_EQ(t.horizontalHeaderItem(7)->text(), QString::fromUtf8("Fällig"));
}

TEST_F(Screens, JournalIsNewestFirstAndFiltersByItem) {
    begin();
    act("plc counters off\ntouch TasteAnzeige 2\ntouch Tasten 5\nfooter 10\ntick 3\n"
        "touch TasteAnzeige 3\ntouch SollWert 3\nenter 1234\nfinish\nfooter 10\ntick 3\nfooter 6");
    QTableWidget& t = screens->journalTable();
    const auto rows = session->journal().rows();
    ASSERT_EQ(t.rowCount(), static_cast<int>(rows.size()));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(cellText(t, 0, 3).toStdString(), rows.back().name.t) << "newest first";
    EXPECT_EQ(cellText(t, t.rowCount() - 1, 1), "reset") << "oldest last";

    QComboBox& filter = screens->itemFilter();
    EXPECT_EQ(filter.count(), 25) << "all items and the 24 configured ones";
    filter.setCurrentIndex(filter.findData(5));
    settle();
    ASSERT_EQ(t.rowCount(), 2);  // written, then taken over by the PLC
    EXPECT_EQ(cellText(t, 0, 1), "reset");
    EXPECT_EQ(cellText(t, 0, 2), "5");
    EXPECT_EQ(cellText(t, 1, 2), "5");

    // New rows appear while the screen is open.
    filter.setCurrentIndex(0);
    act("footer 1\nfooter 6");  // still the journal
    const int before = t.rowCount();
    session->journal().record(platform::JournalEvent{"reset", 7, "Chip conveyor chain", 1.0, {}, "written", 3});
    settle();
    EXPECT_EQ(t.rowCount(), before + 1);
    EXPECT_EQ(cellText(t, 0, 2), "7");
}

TEST_F(Screens, ReportFromTheDueList) {
    begin();
    act("tick 120\nfooter 5");
    QTest::mouseClick(&screens->reportButton(), Qt::LeftButton);
    settle();
    const std::string pdf = project.file("log/report.pdf");
    std::ifstream f(pdf, std::ios::binary);
    std::string head(4, '\0');
    f.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
    EXPECT_TRUE(screens->reportStatus().text().contains(QString::fromStdString(pdf)));
}

}  // namespace
}  // namespace tavoline
