#include "app/app_settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quorix {

void AppSettings::setDefaults() {
    DBType = "access";
    Rowset = "ROWSET";
    Row = "ROW";
    DSN = defaultDataSource();
    User.clear();
    Password.clear();
}

std::string defaultDataSource() {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h == '/') home = h;
    if (home.empty())
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    if (home.empty()) home = "/tmp";
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + "/Book.mdb";
}

std::string providerFor(const std::string& dbType) {
    if (dbType == "access") return "Microsoft.Jet.OLEDB.4.0";
    if (dbType == "ole3.51") return "Microsoft.Jet.OLEDB.3.51";
    if (dbType == "sqlserver") return "sqloledb";
    if (dbType == "postgresql") return "PostgreSQL";
    return {};
}

std::string dataSourceWithoutPassword(const std::string& s) {
    // URI: postgresql://user:password@host/...
    const auto scheme = s.find("://");
    if (scheme != std::string::npos) {
        const auto start = scheme + 3;
        const auto at = s.find('@', start);
        const auto slash = s.find('/', start);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            const auto colon = s.find(':', start);
            if (colon != std::string::npos && colon < at) return s.substr(0, colon) + s.substr(at);
        }
        // ...?password=... among the parameters
    }
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto found = s.find("password", i);
        if (found == std::string::npos) break;
        const bool wordStart =
            found == 0 || s[found - 1] == ' ' || s[found - 1] == '?' || s[found - 1] == '&';
        std::size_t j = found + 8;
        while (j < s.size() && s[j] == ' ') ++j;
        if (!wordStart || j >= s.size() || s[j] != '=') {
            out += s.substr(i, found + 8 - i);
            i = found + 8;
            continue;
        }
        ++j;
        while (j < s.size() && s[j] == ' ') ++j;
        // The value: quoted, or up to a blank (or "&" in a URI).
        if (j < s.size() && s[j] == '\'') {
            for (++j; j < s.size() && s[j] != '\''; ++j)
                if (s[j] == '\\') ++j;
            ++j;
        } else {
            while (j < s.size() && s[j] != ' ' && s[j] != '&') ++j;
        }
        out += s.substr(i, found - i);
        // Drop the separator that followed the value, so that no gap is left.
        if (j < s.size() && (s[j] == ' ' || s[j] == '&') &&
            (out.empty() || out.back() == ' ' || out.back() == '?' || out.back() == '&'))
            ++j;
        i = j;
    }
    out += s.substr(std::min(i, s.size()));
    while (!out.empty() && (out.back() == ' ' || out.back() == '&' || out.back() == '?'))
        out.pop_back();
    return out;
}

std::string buildConnectionString(const AppSettings& s) {
    std::string text = "Provider=" + providerFor(s.getDBType()) + ";Data Source=" + s.getDSN();
    if (!s.getUser().empty()) text += ";User ID=" + s.getUser();
    if (!s.getPassword().empty()) text += ";Password=" + s.getPassword();
    return text;
}

}  // namespace quorix
