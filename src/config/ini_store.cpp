#include "config/ini_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/procedure.h"
#include "config/ansi_text.h"
#include "platform/runtime.h"

namespace tavoline {

Array<std::string, 1, kIniZeilenMax> IniZeilen;
Integer IniZeilenZahl{0};
bool IniOffen = false;
std::string IniDatei;

namespace {

// A file open for reading; closed on every way out.
class LeseDatei {
public:
    // Plain files only: a directory, a device or a pipe counts as a file that cannot be opened.
    bool oeffnen(const std::string& pfad) {
        fd_ = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return false;
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            schliessen();
            return false;
        }
        return true;
    }
    // Bytes read, 0 at the end of the file; a read error fails.
    std::size_t lesen(char* puffer, std::size_t groesse) {
        for (;;) {
            const ssize_t n = ::read(fd_, puffer, groesse);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            throw Failure(57, std::string("Device I/O error: ") + std::strerror(errno), "Tavoline");
        }
    }
    void schliessen() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    ~LeseDatei() { schliessen(); }

private:
    int fd_ = -1;
};

void zeileAblegen(const std::string& roh) {
    if (IniZeilenZahl >= kIniZeilenMax)
        fail(FehlerNr::IndexAusserhalb, "Subscript out of range: more than 5000 lines in '" + IniDatei + "'");
    const Integer n = IniZeilenZahl + 1;
    IniZeilen(n) = AnsiNachUtf8(roh);
    IniZeilenZahl = n;
}

// Reads every line into the store; failures pass to the caller.
void zeilenLesen(LeseDatei& datei) {
    std::string zeile;
    bool crOffen = false;  // a CR was read; a LF right after it belongs to the same line end
    char puffer[4096];
    for (;;) {
        const std::size_t n = datei.lesen(puffer, sizeof puffer);
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = puffer[i];
            if (crOffen) {
                crOffen = false;
                zeileAblegen(zeile);
                zeile.clear();
                if (c == '\n') continue;
            }
            if (c == '\r')
                crOffen = true;
            else
                zeile += c;
        }
    }
    // The end of the file ends the last line; an empty remainder is no line.
    if (crOffen || !zeile.empty()) zeileAblegen(zeile);
}

}  // namespace

bool OpenIni(const std::string& Datei, bool MitPfad, bool MitMeldung) {
    Procedure p("OpenIni");
    p([&] { IniZeilenZahl = 0; });
    p([&] { IniDatei = MitPfad ? platform::project().fullPath(Datei) : Datei; });
    if (IniOffen) return false;
    LeseDatei datei;
    bool geoeffnet = false;
    p([&] { geoeffnet = datei.oeffnen(IniDatei); });
    if (geoeffnet) {
        zeilenLesen(datei);  // not under the convention: a failure here goes to the caller
        p([&] { IniOffen = true; });
        datei.schliessen();
        return true;
    }
    // The store is open but empty; this is no failure to report.
    if (MitMeldung) p([&] { platform::host().messageBox("File '" + IniDatei + "' not found"); });
    p([&] { IniOffen = true; });
    datei.schliessen();
    return false;
}

void CloseIni() {
    Procedure p("CloseIni");
    if (p.test([&] { return IniOffen; })) p([&] { IniOffen = false; });
}

std::string FindeIniEintrag(const std::string& Sektion, const std::string& Eintrag, bool MitMeldung) {
    Procedure p("FindeIniEintrag");
    std::string ergebnis;
    bool gefunden = false;
    int kopf = 0;
    p([&] {
        const std::string gesucht = "[" + GrossSchrift(Sektion) + "]";
        for (int i = 1; i <= IniZeilenZahl; ++i) {
            if (GrossSchrift(IniZeilen(i)) == gesucht) {
                kopf = i;
                break;
            }
        }
    });
    if (kopf > 0) {
        int ende = IniZeilenZahl;
        p([&] {
            for (int j = kopf + 1; j <= IniZeilenZahl; ++j) {
                if (!IniZeilen(j).empty() && IniZeilen(j).front() == '[') {
                    ende = j - 1;
                    break;
                }
            }
        });
        p([&] {
            const std::string schluessel = GrossSchrift(Eintrag) + "=";
            for (int i = kopf + 1; i <= ende; ++i) {
                const std::string& z = IniZeilen(i);
                if (z.size() < schluessel.size()) continue;
                if (GrossSchrift(std::string_view(z).substr(0, schluessel.size())) == schluessel) {
                    ergebnis = z.substr(schluessel.size());
                    gefunden = true;
                    break;
                }
            }
        });
    }
    if (!gefunden && MitMeldung)
        p([&] {
            platform::host().messageBox("Section [" + Sektion + "] or Entry '" + Eintrag + "' in file '" + IniDatei +
                                        "' not found");
        });
    return ergebnis;
}

std::string InputIniString(const std::string& Sektion, const std::string& Eintrag, bool MitMeldung) {
    Procedure p("InputIniString");
    std::string wert;
    p([&] { wert = FindeIniEintrag(Sektion, Eintrag, MitMeldung); });
    return wert;
}

bool InputIniBoolean(const std::string& Sektion, const std::string& Eintrag, bool MitMeldung) {
    Procedure p("InputIniBoolean");
    bool wert = false;
    p([&] { wert = GrossSchrift(FindeIniEintrag(Sektion, Eintrag, MitMeldung)) == "TRUE"; });
    return wert;
}

}  // namespace tavoline
