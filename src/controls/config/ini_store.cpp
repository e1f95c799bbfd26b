#include "config/ini_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mglobal/procedure.h"
#include "config/ansi_text.h"
#include "platform/runtime.h"

namespace tavoline {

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
    if (MService().IniZeilenZahl >= kIniZeilenMax)
        fail(FehlerNr::IndexAusserhalb, "Subscript out of range: more than 5000 lines in '" + MService().IniDatei + "'");
    const Integer n = MService().IniZeilenZahl + 1;
    MService().IniZeilen(n) = AnsiNachUtf8(roh);
    MService().IniZeilenZahl = n;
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

bool OpenIni(const platform::Runtime& rt, const std::string& Datei, bool MitPfad, bool MitMeldung) {
    Procedure p("OpenIni");
    p([&] { MService().IniZeilenZahl = 0; });
    p([&] { MService().IniDatei = MitPfad ? rt.proj().fullPath(Datei) : Datei; });
    if (MService().IniOffen) return false;
    LeseDatei datei;
    bool geoeffnet = false;
    p([&] { geoeffnet = datei.oeffnen(MService().IniDatei); });
    if (geoeffnet) {
        zeilenLesen(datei);  // not under the convention: a failure here goes to the caller
        p([&] { MService().IniOffen = true; });
        datei.schliessen();
        return true;
    }
    // The store is open but empty; this is no failure to report.
    if (MitMeldung) p([&] { rt.hst().messageBox("File '" + MService().IniDatei + "' not found"); });
    p([&] { MService().IniOffen = true; });
    datei.schliessen();
    return false;
}

void CloseIni() {
    Procedure p("CloseIni");
    if (p.test([&] { return MService().IniOffen; })) p([&] { MService().IniOffen = false; });
}

std::string FindeIniEintrag(const platform::Runtime& rt, const std::string& Sektion, const std::string& Eintrag, bool MitMeldung) {
    Procedure p("FindeIniEintrag");
    std::string ergebnis;
    bool gefunden = false;
    int kopf = 0;
    p([&] {
        const std::string gesucht = "[" + GrossSchrift(Sektion) + "]";
        for (int i = 1; i <= MService().IniZeilenZahl; ++i) {
            if (GrossSchrift(MService().IniZeilen(i)) == gesucht) {
                kopf = i;
                break;
            }
        }
    });
    if (kopf > 0) {
        int ende = MService().IniZeilenZahl;
        p([&] {
            for (int j = kopf + 1; j <= MService().IniZeilenZahl; ++j) {
                if (!MService().IniZeilen(j).empty() && MService().IniZeilen(j).front() == '[') {
                    ende = j - 1;
                    break;
                }
            }
        });
        p([&] {
            const std::string schluessel = GrossSchrift(Eintrag) + "=";
            for (int i = kopf + 1; i <= ende; ++i) {
                const std::string& z = MService().IniZeilen(i);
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
            rt.hst().messageBox("Section [" + Sektion + "] or Entry '" + Eintrag + "' in file '" + MService().IniDatei +
                                        "' not found");
        });
    return ergebnis;
}

std::string InputIniString(const platform::Runtime& rt, const std::string& Sektion, const std::string& Eintrag, bool MitMeldung) {
    Procedure p("InputIniString");
    std::string wert;
    p([&] { wert = FindeIniEintrag(rt, Sektion, Eintrag, MitMeldung); });
    return wert;
}

bool InputIniBoolean(const platform::Runtime& rt, const std::string& Sektion, const std::string& Eintrag, bool MitMeldung) {
    Procedure p("InputIniBoolean");
    bool wert = false;
    p([&] { wert = GrossSchrift(FindeIniEintrag(rt, Sektion, Eintrag, MitMeldung)) == "TRUE"; });
    return wert;
}

}  // namespace tavoline
