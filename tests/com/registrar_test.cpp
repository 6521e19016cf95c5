// The registrar against the real registry, under a key of its own below
// HKEY_CURRENT_USER. Each case states the keys and values before and after
// registering (twice) and after unregistering.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Registrar.h"

namespace {

// SetUp and TearDown delete this whole tree, so each test starts and ends without it.
const wchar_t* const kRoot = L"Software\\VtlRegistrarTest";

// An empty sub names kRoot itself, which is how "+" and "-" with no path check the root key.
std::wstring full(const std::wstring& sub) { return sub.empty() ? kRoot : std::wstring(kRoot) + L"\\" + sub; }

// "+path": the key exists; "-path": it does not; "path|name=data": a string
// value (an empty name is the default value); "path|name!": no such value.
// As a state to set up, "+path" creates a key and "path|name=data" a value.
void apply(const std::vector<std::wstring>& lines) {
    for (const std::wstring& line : lines) {
        size_t bar = line.find(L'|');
        // Key lines carry their whole path after the "+". For a value line such as "Forced|Old=1",
        // the path is "Forced", the name is "Old" and the data is "1".
        std::wstring path = line[0] == L'+' ? line.substr(1) : line.substr(0, bar);
        HKEY key = nullptr;
        // Value lines also create their key first, so a value never needs a separate "+" line.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, full(path).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        if (bar != std::wstring::npos) {
            size_t eq = line.find(L'=', bar);
            std::wstring name = line.substr(bar + 1, eq - bar - 1), data = line.substr(eq + 1);
            // The size includes the terminating null, as REG_SZ requires.
            RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ, (const BYTE*)data.c_str(),
                           (DWORD)((data.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
}

// Compares the registry with the lines; every mismatch is traced with its line and the stage it
// was checked at.
void check(const std::vector<std::wstring>& lines, const char* when) {
    for (const std::wstring& line : lines) {
        SCOPED_TRACE(std::string(when) + ": " + std::string(line.begin(), line.end()));
        HKEY key = nullptr;
        if (line[0] == L'+' || line[0] == L'-') {
            LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, full(line.substr(1)).c_str(), 0, KEY_READ, &key);
            if (key) RegCloseKey(key);
            EXPECT_EQ(s == ERROR_SUCCESS, line[0] == L'+');
            continue;
        }
        size_t bar = line.find(L'|');
        // For "Plain|Named!", eq points at the "!", so the name is "Named"; "Plain|!" gives an
        // empty name and so checks the default value.
        bool absent = line.back() == L'!';
        size_t eq = absent ? line.size() - 1 : line.find(L'=', bar);
        std::wstring name = line.substr(bar + 1, eq - bar - 1);
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, full(line.substr(0, bar)).c_str(), 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        wchar_t buf[512] = {};
        // One wchar_t is held back so the zero-filled buffer always stays terminated.
        DWORD size = sizeof buf - sizeof(wchar_t), type = 0;
        LSTATUS s = RegQueryValueExW(key, name.empty() ? nullptr : name.c_str(), nullptr, &type, (BYTE*)buf, &size);
        RegCloseKey(key);
        if (absent) {
            EXPECT_NE(s, ERROR_SUCCESS);
        } else {
            EXPECT_EQ(s, ERROR_SUCCESS);
            EXPECT_EQ(type, (DWORD)REG_SZ);
            EXPECT_EQ(std::wstring(buf), line.substr(eq + 1));
        }
    }
}

// Both enclosing keys are NoRemove, so unregistering never deletes Software or the test root; the
// first case checks that the root survives.
std::wstring wrap(const wchar_t* body) {
    return std::wstring(L"HKCU\r\n{\r\n\tNoRemove Software\r\n\t{\r\n\t\tNoRemove VtlRegistrarTest\r\n\t\t{\r\n") + body +
           L"\r\n\t\t}\r\n\t}\r\n}\r\n";
}

// before is applied before the first registration and registered is checked after each of two
// registrations. between is applied before unregistering, and unregistered is checked at the end.
struct ScriptCase {
    const char* what;
    const wchar_t* body;
    std::vector<std::wstring> before, registered, between, unregistered;
};

// The expected data follows from make(): "Class %MODULE%" becomes "Class C:\Bob's dir\x.dll", and
// "%module_raw%" matches "Module_Raw" to give "raw". A doubled quote and "%%" each collapse to a
// single character.
const ScriptCase kCases[] = {
    {"default and named values, module path with a quote",
     L"Cls = s 'Class %MODULE%'\n{\n  InprocServer32 = s '%MODULE%'\n  {\n    val ThreadingModel = s 'Apartment'\n  }\n}",
     {},
     {L"Cls|=Class C:\\Bob's dir\\x.dll", L"Cls\\InprocServer32|=C:\\Bob's dir\\x.dll",
      L"Cls\\InprocServer32|ThreadingModel=Apartment"},
     {},
     {L"-Cls", L"+"}},
    {"ForceRemove replaces a stale tree and removes all of it",
     L"ForceRemove Forced = s 'new'\n{\n  Child\n}",
     {L"+Forced\\Stale", L"Forced|Old=1"},
     {L"-Forced\\Stale", L"Forced|Old!", L"Forced|=new", L"+Forced\\Child"},
     {L"+Forced\\Foreign"},
     {L"-Forced", L"+"}},
    {"NoRemove keys are made when missing and stay",
     L"NoRemove Shared\n{\n  Mine = s 'x'\n}\nNoRemove Fresh\n{\n}",
     {L"+Shared\\Theirs"},
     {L"Shared\\Mine|=x", L"+Fresh"},
     {},
     {L"+Shared\\Theirs", L"-Shared\\Mine", L"+Fresh"}},
    {"a plain key that holds someone else's key stays without our values",
     L"Plain = s 'ours'\n{\n  val Named = s 'v'\n  Child\n}",
     {},
     {L"Plain|=ours", L"Plain|Named=v", L"+Plain\\Child"},
     {L"+Plain\\Theirs", L"Plain|Their=t"},
     {L"+Plain\\Theirs", L"-Plain\\Child", L"Plain|!", L"Plain|Named!", L"Plain|Their=t"}},
    {"quoted names, doubled quotes, %% and braces inside texts",
     L"'Two Words' = s 'it''s 100%% {x}'\n{\n  val 'A Name' = s ''\n}",
     {},
     {L"Two Words|=it's 100% {x}", L"Two Words|A Name="},
     {},
     {L"-Two Words"}},
    {"a GUID as key name, keywords in any case",
     L"forceremove {5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315} = S 'x'\n{\n  VAL tm = s '%module_raw%'\n}",
     {},
     {L"{5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315}|=x", L"{5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315}|tm=raw"},
     {},
     {L"-{5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315}"}},
};

class Registrar : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kRoot); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kRoot); }
    // Each test builds its own registrar with these replacements; the expected data in kCases
    // depends on them.
    static ComRegistrar make() {
        ComRegistrar r;
        r.AddReplacement(L"MODULE", L"C:\\Bob's dir\\x.dll");
        r.AddReplacement(L"Module_Raw", L"raw");
        return r;
    }
};

// Registering twice checks that a second run over existing keys ends in the same state. The tree
// is cleared for each case because the cases share key names with the root.
TEST_F(Registrar, ScriptsRegisterTwiceAndUnregister) {
    for (const ScriptCase& c : kCases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
        apply(c.before);
        ComRegistrar r = make();
        std::wstring script = wrap(c.body);
        ASSERT_EQ(r.RegisterScript(script.c_str()), S_OK);
        check(c.registered, "registered");
        ASSERT_EQ(r.RegisterScript(script.c_str()), S_OK);
        check(c.registered, "registered again");
        apply(c.between);
        ASSERT_EQ(r.UnregisterScript(script.c_str()), S_OK);
        check(c.unregistered, "unregistered");
    }
}

// Unregistering absent keys must succeed without creating the root, and an empty script registers
// with S_OK.
TEST_F(Registrar, UnregisteringWhatIsNotThereSucceedsAndMakesNothing) {
    ComRegistrar r = make();
    std::wstring script = wrap(kCases[0].body);
    EXPECT_EQ(r.UnregisterScript(script.c_str()), S_OK);
    check({L"-"}, "after");
    EXPECT_EQ(r.RegisterScript(L""), S_OK);
}

// Each body fails with E_SYNTAX, and the root must not exist afterwards. This holds even when a
// valid key such as Good comes before the error, so nothing may be written before the whole script
// is accepted.
TEST_F(Registrar, ScriptsWithErrorsChangeNothing) {
    const wchar_t* const bodies[] = {
        L"Key = s '%UNKNOWN%'",
        L"Key = s '100%'",
        L"Key = s 'unterminated",
        L"Key = d '1'",
        L"Key = s bare",
        L"Good = s 'x'\nBad\n{\n  val = s 'y'\n}",
        L"Open\n{\n  Child",
    };
    ComRegistrar r = make();
    for (const wchar_t* body : bodies) {
        SCOPED_TRACE(std::string(body, body + wcslen(body)));
        std::wstring script = wrap(body);
        EXPECT_EQ(r.RegisterScript(script.c_str()), ComRegistrar::E_SYNTAX);
        EXPECT_EQ(r.UnregisterScript(script.c_str()), ComRegistrar::E_SYNTAX);
        check({L"-"}, "after");
    }
    // These scripts are not wrapped: the first uses an unknown root key name, and the second has
    // an extra closing brace.
    EXPECT_EQ(r.RegisterScript(L"HKXX\n{\n}\n"), ComRegistrar::E_SYNTAX);
    EXPECT_EQ(r.RegisterScript(L"HKCU\n{\n  NoRemove Software\n}\n}\n"), ComRegistrar::E_SYNTAX);
}

}  // namespace
