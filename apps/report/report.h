#pragma once
// The maintenance report of a project as PDF: the due list (items by name, with state, remaining
// value, rate and due date), the last actions per item from the journal, and a chart of each
// group's counter over the 30 days before the due list's time. Everything comes from the
// project's log/journal.db as the last run stored it.
#include <QLocale>
#include <QString>

#include <array>
#include <string>
#include <vector>

#include "journal/journal_db.h"

namespace tavoline::report {

struct ReportData {
    std::string project;
    std::string language = "en";  // the panel's language: dates and numbers in its format
    platform::journal::DueList due;
    std::vector<platform::journal::Row> journal;
    std::array<std::vector<platform::journal::CounterSample>, 4> counters;  // the last 30 days
};

// Reads the project's journal; throws (std::exception) when there is none or no due list yet.
ReportData loadReport(const std::string& project);

// A journal field as text, numbers in the locale's format: the report's and the journal screen's.
QString fieldText(const QLocale& l, const platform::journal::Field& f);

// Writes the PDF; needs a QApplication. Throws std::runtime_error when the file cannot be written.
void writeReport(const ReportData& data, const std::string& pdfPath);

// `tavoline report`: loads, creates an offscreen QApplication when there is none, writes. Returns
// the exit status (0, or 1 with the reason on stderr).
int runReport(const std::string& project, const std::string& pdfPath);

}  // namespace tavoline::report
