#include "report.h"

#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QValueAxis>

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>

#include "program.h"

namespace tavoline::report {

namespace pj = platform::journal;

namespace {

constexpr std::int64_t kChartDays = 30;

QString q(const std::string& s) { return QString::fromStdString(s); }

QDateTime utc(std::int64_t t) { return QDateTime::fromSecsSinceEpoch(t, Qt::UTC); }

QString number(const QLocale& l, double v) {
    if (std::trunc(v) == v && std::fabs(v) < 1e15) return l.toString(static_cast<qlonglong>(v));
    return l.toString(v, 'f', 1);
}

QColor stateColour(const std::string& s) {
    if (s == "due") return QColor(0xF4, 0xB4, 0xB4);
    if (s == "due_soon") return QColor(0xF8, 0xE0, 0x90);
    if (s == "not_due") return QColor(0xC8, 0xEC, 0xC8);
    return Qt::white;
}

// A4 pages at 150 dpi; the painter works in device pixels.
class Pages {
public:
    Pages(const std::string& path, const QString& title, bool rightToLeft)
        : writer_(QString::fromStdString(path)), rightToLeft_(rightToLeft) {
        writer_.setPageSize(QPageSize(QPageSize::A4));
        writer_.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer_.setResolution(150);
        writer_.setTitle(title);
        writer_.setCreator(QStringLiteral("Tavoline"));
        if (!painter_.begin(&writer_)) throw std::runtime_error("cannot write '" + path + "'");
        width_ = writer_.width();
        height_ = writer_.height();
    }
    ~Pages() {
        if (painter_.isActive()) painter_.end();
    }
    QPainter& p() { return painter_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int y = 0;
    void newPage() {
        writer_.newPage();
        y = 0;
    }
    // Room for h more pixels, or a new page.
    void need(int h) {
        if (y + h > height_) newPage();
    }
    void heading(const QString& text, int points = 16) {
        QFont f = font(points, true);
        painter_.setFont(f);
        const int h = QFontMetrics(f, &writer_).height() + 10;
        need(h);
        painter_.setPen(Qt::black);
        painter_.drawText(QRect(0, y, width_, h), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += h;
    }
    void line(const QString& text, int points = 9) {
        QFont f = font(points);
        painter_.setFont(f);
        const int h = QFontMetrics(f, &writer_).height() + 4;
        need(h);
        painter_.setPen(Qt::black);
        painter_.drawText(QRect(0, y, width_, h), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += h;
    }
    // A table: relative column widths, a header row, rows with an optional background each.
    void table(const std::vector<double>& widths, const QStringList& header, const std::vector<QStringList>& rows,
               const std::vector<QColor>& colours = {}) {
        double sum = 0;
        for (double w : widths) sum += w;
        std::vector<int> x{0};
        for (double w : widths) x.push_back(x.back() + static_cast<int>(w / sum * width_));
        QFont f = font(8);
        QFont b = f;
        b.setBold(true);
        const int h = QFontMetrics(f, &writer_).height() + 8;
        const auto drawRow = [&](const QStringList& cells, const QFont& font, QColor bg) {
            need(h);
            painter_.fillRect(QRect(0, y, width_, h), bg);
            painter_.setPen(QColor(0xA0, 0xA0, 0xA0));
            painter_.drawLine(0, y + h, width_, y + h);
            painter_.setPen(Qt::black);
            painter_.setFont(font);
            for (int c = 0; c < cells.size() && c + 1 < static_cast<int>(x.size()); ++c)
                painter_.drawText(QRect(x[c] + 4, y, x[c + 1] - x[c] - 8, h), Qt::AlignLeft | Qt::AlignVCenter,
                                  QFontMetrics(font, &writer_).elidedText(cells[c], Qt::ElideRight, x[c + 1] - x[c] - 8));
            y += h;
        };
        drawRow(header, b, QColor(0xE0, 0xE0, 0xE0));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (y + h > height_) {
                newPage();
                drawRow(header, b, QColor(0xE0, 0xE0, 0xE0));
            }
            drawRow(rows[r], f, r < colours.size() ? colours[r] : QColor(Qt::white));
        }
        y += h / 2;
    }

    QFont font(int points, bool bold = false) const {
        QFont f(QStringLiteral("DejaVu Sans"), points, bold ? QFont::Bold : QFont::Normal);
        // Latin text without ligatures, so that the PDF's text reads back letter for letter
        // ("fi", not one glyph); Arabic needs its shaping.
        if (!rightToLeft_) f.setStyleStrategy(QFont::PreferNoShaping);
        return f;
    }

private:
    QPdfWriter writer_;
    bool rightToLeft_ = false;
    QPainter painter_;
    int width_ = 0, height_ = 0;
};

void dueListPage(Pages& pg, const ReportData& d, const QLocale& l) {
    pg.heading(QStringLiteral("Maintenance report: ") + QFileInfo(q(d.project)).fileName());
    pg.line(QStringLiteral("Due list as of ") + l.toString(utc(d.due.time), QLocale::ShortFormat) + " UTC");
    pg.y += 10;
    std::vector<QStringList> rows;
    std::vector<QColor> colours;
    for (const pj::DueItem& i : d.due.items) {
        rows.push_back({QString::number(i.item), q(i.name), QString::number(i.group), number(l, i.remaining),
                        number(l, i.interval), q(i.state), i.ratePerHour ? l.toString(*i.ratePerHour, 'f', 1) : QString(),
                        i.dueAt ? l.toString(utc(*i.dueAt), QLocale::ShortFormat) : QStringLiteral("-")});
        colours.push_back(stateColour(i.state));
    }
    pg.table({0.6, 3.2, 0.7, 1.1, 1.0, 1.1, 1.0, 1.9},
             {"Item", "Name", "Group", "Remaining", "Interval", "State", "Rate / h", "Due"}, rows, colours);
}

void lastActionsPage(Pages& pg, const ReportData& d, const QLocale& l) {
    pg.newPage();
    pg.heading(QStringLiteral("Last actions per item"));
    std::map<int, std::vector<const pj::Row*>> byItem;
    std::vector<const pj::Row*> levels;
    for (const pj::Row& r : d.journal) {
        if (r.item.kind == pj::Field::Kind::integer) byItem[static_cast<int>(r.item.i)].push_back(&r);
        else levels.push_back(&r);
    }
    std::vector<QStringList> rows;
    std::vector<int> items;
    for (const pj::DueItem& i : d.due.items) items.push_back(i.item);
    std::sort(items.begin(), items.end());
    std::map<int, std::string> names;
    for (const pj::DueItem& i : d.due.items) names[i.item] = i.name;
    for (int item : items) {
        const auto& all = byItem[item];
        if (all.empty()) {
            rows.push_back({QString::number(item), q(names[item]), QStringLiteral("-"), {}, {}, {}});
            continue;
        }
        // The newest three, newest first.
        for (std::size_t k = 0; k < std::min<std::size_t>(3, all.size()); ++k) {
            const pj::Row& r = *all[all.size() - 1 - k];
            const auto t = tavoline::platform::parseIsoTime(r.time.t);
            rows.push_back({k == 0 ? QString::number(item) : QString(), k == 0 ? q(names[item]) : QString(),
                            t ? l.toString(utc(*t), QLocale::ShortFormat) : q(r.time.t), fieldText(l, r.kind),
                            fieldText(l, r.oldValue) + QStringLiteral(" \u2192 ") + fieldText(l, r.newValue),
                            fieldText(l, r.outcome)});
        }
    }
    pg.table({0.6, 3.0, 1.8, 1.1, 1.6, 1.3}, {"Item", "Name", "Time", "Action", "Old \u2192 new", "Outcome"}, rows);
    if (!levels.empty()) {
        pg.heading(QStringLiteral("Access levels"), 12);
        std::vector<QStringList> lv;
        for (std::size_t k = 0; k < std::min<std::size_t>(10, levels.size()); ++k) {
            const pj::Row& r = *levels[levels.size() - 1 - k];
            const auto t = tavoline::platform::parseIsoTime(r.time.t);
            lv.push_back({t ? l.toString(utc(*t), QLocale::ShortFormat) : q(r.time.t), fieldText(l, r.name),
                          fieldText(l, r.oldValue) + QStringLiteral(" \u2192 ") + fieldText(l, r.newValue),
                          fieldText(l, r.outcome), fieldText(l, r.level)});
        }
        pg.table({1.8, 1.4, 1.4, 1.2, 0.8}, {"Time", "Action", "Old \u2192 new", "Outcome", "Level"}, lv);
    }
}

void chartPages(Pages& pg, const ReportData& d, const QLocale& l) {
    pg.newPage();
    pg.heading(QStringLiteral("Group counters, last %1 days").arg(kChartDays));
    const int chartHeight = (pg.height() - pg.y) / 2 - 10;
    for (int g = 0; g < 4; ++g) {
        if (g == 2) {
            pg.newPage();
        }
        auto* series = new QLineSeries;
        for (const pj::CounterSample& s : d.counters[static_cast<std::size_t>(g)])
            series->append(static_cast<qreal>(s.time) * 1000.0, s.value);
        QChart chart;
        chart.setAnimationOptions(QChart::NoAnimation);
        chart.legend()->hide();
        chart.setTitle(QStringLiteral("Group %1").arg(g));
        chart.addSeries(series);
        auto* x = new QDateTimeAxis;
        x->setFormat(l.dateFormat(QLocale::ShortFormat));
        x->setRange(utc(d.due.time - kChartDays * 86400), utc(d.due.time));
        x->setTickCount(7);
        auto* y = new QValueAxis;
        y->setLabelFormat(QStringLiteral("%.0f"));
        if (series->count() > 0) {
            double lo = series->at(0).y(), hi = lo;
            for (const QPointF& p : series->points()) {
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
            }
            if (hi - lo < 1) hi = lo + 1;
            y->setRange(lo, hi);
        }
        chart.addAxis(x, Qt::AlignBottom);
        chart.addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        // Laid out in a scene of its own at the target's size, then painted onto the page.
        const QRectF target(0, pg.y, pg.width(), chartHeight);
        QGraphicsScene scene;
        scene.addItem(&chart);
        chart.setGeometry(QRectF(0, 0, target.width() / 2, target.height() / 2));
        QCoreApplication::processEvents();
        scene.render(&pg.p(), target, chart.geometry());
        scene.removeItem(&chart);
        pg.y += chartHeight + 10;
        if (series->count() == 0) pg.line(QStringLiteral("No samples of group %1 in these days").arg(g));
    }
}

}  // namespace

ReportData loadReport(const std::string& project) {
    ReportData d;
    d.project = project;
    const std::string toml = project + "/project.toml";
    if (std::filesystem::exists(toml)) {
        try {
            d.language = toml::parse_file(toml)["panel"]["language"].value_or(std::string("en"));
        } catch (const std::exception&) {
        }
    }
    auto j = pj::JournalDb::openExisting(project + "/log/journal.db");
    auto due = j->dueList();
    if (!due) throw std::runtime_error("no due list stored yet in '" + j->path() + "' (run the panel first)");
    d.due = std::move(*due);
    d.journal = j->rows();
    for (int g = 0; g < 4; ++g)
        d.counters[static_cast<std::size_t>(g)] = j->samples(g, d.due.time - kChartDays * 86400, d.due.time);
    return d;
}

void writeReport(const ReportData& d, const std::string& pdfPath) {
    const QLocale locale(q(d.language));
    Pages pg(pdfPath, QStringLiteral("Tavoline maintenance report"),
             locale.textDirection() == Qt::RightToLeft);
    dueListPage(pg, d, locale);
    lastActionsPage(pg, d, locale);
    chartPages(pg, d, locale);
}

QString fieldText(const QLocale& l, const pj::Field& f) {
    switch (f.kind) {
        case pj::Field::Kind::integer: return l.toString(static_cast<qlonglong>(f.i));
        case pj::Field::Kind::real: return l.toString(f.r);
        case pj::Field::Kind::text:
        case pj::Field::Kind::blob: return QString::fromStdString(f.t);
        case pj::Field::Kind::null: break;
    }
    return {};
}

int runReport(const std::string& project, const std::string& pdfPath) {
    ReportData d;
    try {
        d = loadReport(project);
    } catch (const std::exception& e) {
        std::cerr << "tavoline report: " << e.what() << "\n";
        return 1;
    }
    std::unique_ptr<QApplication> app;
    if (!QApplication::instance()) {
        // Headless: the report needs no display.
        if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        program::ensureQtRuntimeFolder();
        static int argc = 1;
        static char name[] = "tavoline";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    try {
        writeReport(d, pdfPath);
    } catch (const std::exception& e) {
        std::cerr << "tavoline report: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace tavoline::report
