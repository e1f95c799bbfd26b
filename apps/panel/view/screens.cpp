#include "view/screens.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QVBoxLayout>

#include <toml++/toml.h>

#include <filesystem>

#include "journal/journal_db.h"
#include "upkeep/maintenance_watch.h"
#include "report.h"
#include "view/panel_view.h"

namespace tavoline::panel {

namespace pj = platform::journal;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

QColor stateColour(const std::string& s) {
    if (s == "due") return QColor(0xFF, 0x90, 0x90);
    if (s == "due_soon") return QColor(0xFF, 0xE0, 0x70);
    if (s == "not_due") return QColor(0xB8, 0xF0, 0xB8);
    return Qt::white;
}

QTableWidgetItem* cell(const QString& text, QColor bg = Qt::white, bool number = false) {
    auto* i = new QTableWidgetItem(text);
    i->setBackground(bg);
    i->setFlags(Qt::ItemIsEnabled);
    if (number) i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

QTableWidget* table(QWidget* parent, int columns) {
    auto* t = new QTableWidget(0, columns, parent);
    t->verticalHeader()->hide();
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setFocusPolicy(Qt::NoFocus);
    t->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    return t;
}
}  // namespace

ScreenKeys readScreenKeys(const std::string& projectToml) {
    ScreenKeys k;
    if (!std::filesystem::exists(projectToml)) return k;
    try {
        const toml::table t = toml::parse_file(projectToml);
        const auto key = [&](const char* name) {
            const int v = static_cast<int>(t["panel"]["screens"][name].value_or(std::int64_t{0}));
            return v >= 1 && v <= 11 ? v : 0;
        };
        k.due = key("due");
        k.journal = key("journal");
    } catch (const std::exception&) {
    }
    return k;
}

Screens::Screens(PanelView& view, scenario::Session& session, ScreenKeys keys)
    : view_(view), session_(session), keys_(keys) {
    build();
    attach();
}

Screens::~Screens() = default;  // the widgets are the view's children

QString Screens::text(const char* key, const char* fallback) const {
    const std::string t = session_.texts().text(std::string("@Panel.") + key);
    return t.empty() || t[0] == '@' ? QString::fromUtf8(fallback) : q(t);
}

QString Screens::stateText(const std::string& s) const {
    if (s == "due") return text("due", "Due");
    if (s == "due_soon") return text("due_soon", "Due soon");
    if (s == "not_due") return text("not_due", "Not due");
    return q(s);
}

QString Screens::dateText(std::int64_t t) const {
    const QLocale l(q(session_.texts().language()));
    return l.toString(QDateTime::fromSecsSinceEpoch(t), QLocale::ShortFormat);
}

void Screens::build() {
    const auto makeScreen = [&](const QString& title, QTableWidget*& tbl, int columns, QPushButton*& back) {
        auto* w = new QWidget(&view_);
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
        w->setPalette(pal);
        w->setLayoutDirection(session_.texts().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        QFont f = w->font();
        f.setPointSize(13);
        w->setFont(f);
        auto* v = new QVBoxLayout(w);
        auto* heading = new QLabel(title, w);
        QFont hf = f;
        hf.setPointSize(20);
        hf.setBold(true);
        heading->setFont(hf);
        v->addWidget(heading);
        tbl = table(w, columns);
        v->addWidget(tbl, 1);
        auto* bar = new QHBoxLayout;
        back = new QPushButton(text("back", "Back"), w);
        back->setMinimumSize(160, 56);
        bar->addWidget(back);
        bar->addStretch(1);
        v->addLayout(bar);
        QObject::connect(back, &QPushButton::clicked, [this] { this->back(); });
        w->hide();
        return std::pair{w, bar};
    };
    auto [due, dueBar] = makeScreen(text("due_title", "Due list"), dueTable_, 8, dueBack_);
    due_ = due;
    dueTable_->setHorizontalHeaderLabels({text("item", "Item"), text("name", "Name"), text("group", "Group"),
                                          text("remaining", "Remaining"), text("interval", "Interval"),
                                          text("state", "State"), text("rate", "Rate / h"), text("due_at", "Due")});
    reportStatus_ = new QLabel(due_);
    dueBar->addWidget(reportStatus_, 1);
    report_ = new QPushButton(text("report", "Report (PDF)"), due_);
    report_->setMinimumSize(200, 56);
    dueBar->addWidget(report_);
    QObject::connect(report_, &QPushButton::clicked, [this] {
        const std::string path = writeReport();
        reportStatus_->setText(path.empty() ? text("report_failed", "The report could not be written")
                                            : text("report_written", "Report written:") + " " + q(path));
    });

    auto [journal, journalBar] = makeScreen(text("journal_title", "Maintenance journal"), journalTable_, 8, journalBack_);
    journal_ = journal;
    journalTable_->setHorizontalHeaderLabels({text("time", "Time"), text("kind", "Event"), text("item", "Item"),
                                              text("name", "Name"), text("old", "Old"), text("new", "New"),
                                              text("outcome", "Outcome"), text("level", "Level")});
    itemFilter_ = new QComboBox(journal_);
    itemFilter_->setMinimumSize(320, 56);
    journalBar->addWidget(itemFilter_);
    QObject::connect(itemFilter_, &QComboBox::currentIndexChanged, [this](int) {
        journalShownSeq_ = -1;
        fillJournal();
    });
}

void Screens::attach() {
    TVL& t = session_.tvl();
    attachedTo_ = session_.controlsCreated();
    auto& footer = t.Fußzeile();
    auto inner = footer.onKeyClick;
    footer.onKeyClick = [this, inner](std::int16_t k) {
        if (inner) inner(k);
        if (keys_.due && k == keys_.due) open(Which::due);
        else if (keys_.journal && k == keys_.journal) open(Which::journal);
    };
}

QWidget* Screens::currentWidget() const {
    switch (current_) {
        case Which::due: return due_;
        case Which::journal: return journal_;
        case Which::none: break;
    }
    return nullptr;
}

void Screens::place() {
    const QRect r(view_.origin(), view_.panelSize());
    due_->setGeometry(r);
    journal_->setGeometry(r);
}

void Screens::open(Which w) {
    current_ = w;
    place();
    due_->setVisible(w == Which::due);
    journal_->setVisible(w == Which::journal);
    if (w == Which::due) fillDue();
    if (w == Which::journal) {
        // The filter lists the configured items by name.
        const int keep = itemFilter_->currentData().toInt();
        itemFilter_->blockSignals(true);
        itemFilter_->clear();
        itemFilter_->addItem(text("all_items", "All items"), 0);
        for (int i = 1; i <= 30; ++i) {
            const WartungsSatz& s = session_.tvl().Wartungen(i);
            if (s.InBenutzung) itemFilter_->addItem(QString::number(i) + "  " + q(session_.texts().text(s.Text)), i);
        }
        itemFilter_->setCurrentIndex(std::max(0, itemFilter_->findData(keep)));
        itemFilter_->blockSignals(false);
        journalShownSeq_ = -1;
        fillJournal();
    }
    if (w != Which::none) currentWidget()->raise();
    view_.update();
}

void Screens::refresh() {
    if (session_.controlsCreated() != attachedTo_) attach();
    if (current_ == Which::due) fillDue();
    if (current_ == Which::journal) fillJournal();
}

void Screens::fillDue() {
    const QLocale l(q(session_.texts().language()));
    const pj::DueList d = session_.watch().dueList(session_.tvl(), pj::unixSeconds(session_.clock().now()));
    dueTable_->setRowCount(static_cast<int>(d.items.size()));
    for (int r = 0; r < static_cast<int>(d.items.size()); ++r) {
        const pj::DueItem& i = d.items[static_cast<std::size_t>(r)];
        const QColor bg = stateColour(i.state);
        const std::string group = session_.texts().text("@Tavoline." + std::to_string(i.group + 2));
        dueTable_->setItem(r, 0, cell(QString::number(i.item), bg, true));
        dueTable_->setItem(r, 1, cell(q(i.name), bg));
        dueTable_->setItem(r, 2, cell(group.empty() || group[0] == '@' ? QString::number(i.group) : q(group), bg));
        dueTable_->setItem(r, 3, cell(l.toString(static_cast<qlonglong>(i.remaining)), bg, true));
        dueTable_->setItem(r, 4, cell(l.toString(static_cast<qlonglong>(i.interval)), bg, true));
        dueTable_->setItem(r, 5, cell(stateText(i.state), bg));
        dueTable_->setItem(r, 6, cell(i.ratePerHour ? l.toString(*i.ratePerHour, 'f', 1) : QStringLiteral("-"), bg, true));
        dueTable_->setItem(r, 7, cell(i.dueAt ? dateText(*i.dueAt) : QStringLiteral("-"), bg));
    }
    dueTable_->resizeColumnsToContents();
    dueTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
}

void Screens::fillJournal() {
    pj::Filter f;
    if (const int item = itemFilter_->currentData().toInt(); item > 0) f.item = item;
    std::vector<pj::Row> rows;
    try {
        rows = session_.journal().rows(f);
    } catch (const std::exception&) {
    }
    const std::int64_t newest = rows.empty() ? 0 : rows.back().seq;
    if (newest == journalShownSeq_) return;  // nothing new
    journalShownSeq_ = newest;
    const QLocale l(q(session_.texts().language()));
    journalTable_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const pj::Row& x = rows[rows.size() - 1 - static_cast<std::size_t>(r)];  // newest first
        const auto t = tavoline::platform::parseIsoTime(x.time.t);
        const QColor bg = x.kind.t == "state" ? stateColour(x.newValue.t) : QColor(Qt::white);
        journalTable_->setItem(r, 0, cell(t ? dateText(*t) : q(x.time.t), bg));
        journalTable_->setItem(r, 1, cell(report::fieldText(l, x.kind), bg));
        journalTable_->setItem(r, 2, cell(report::fieldText(l, x.item), bg, true));
        journalTable_->setItem(r, 3, cell(report::fieldText(l, x.name), bg));
        journalTable_->setItem(r, 4, cell(x.kind.t == "state" ? stateText(x.oldValue.t) : report::fieldText(l, x.oldValue), bg));
        journalTable_->setItem(r, 5, cell(x.kind.t == "state" ? stateText(x.newValue.t) : report::fieldText(l, x.newValue), bg));
        journalTable_->setItem(r, 6, cell(report::fieldText(l, x.outcome), bg));
        journalTable_->setItem(r, 7, cell(report::fieldText(l, x.level), bg, true));
    }
    journalTable_->resizeColumnsToContents();
    journalTable_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
}

std::string Screens::writeReport() {
    try {
        session_.watch().storeDueList(session_.tvl());
        const std::string path = session_.project().root() + "/log/report.pdf";
        report::writeReport(report::loadReport(session_.project().root()), path);
        return path;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tavoline::panel
