/*
 * Parses a registry script into a tree of Root, Key and Value records, then walks that tree to
 * create or delete registry keys. Parser reads tokens from a wide string, using peek for one token
 * of lookahead, and replaces %NAME% in each token as it is read. It builds the tree recursively
 * through keys and key_line. A token error clears ok_, so script reports failure even when its
 * loop ends the normal way. Run parses the whole text first, then hands each top-level key to
 * register_key or unregister_key; registering stops at the first failure, while unregistering goes
 * on. RunResource turns a resource's ANSI bytes into wide text for Run.
 */
#include "Registrar.h"
#include <cwctype>

namespace {

// text holds the token after replacement; quoted keeps 'x' apart from punctuation, so a quoted '{'
// is a name and not a brace.
struct Token {
    std::wstring text;
    bool quoted = false;
};

// Case-insensitive through lstrcmpiW, so "hkcu" matches "HKCU" and "NOREMOVE" matches "NoRemove";
// used for roots, keywords and replacement names.
bool same_text(const std::wstring& a, const wchar_t* b) { return lstrcmpiW(a.c_str(), b) == 0; }

// Holds a cursor into the caller's text and a reference to the caller's replacement list, so both
// must outlive the parser; Parse makes one per call on the stack.
class Parser {
public:
    Parser(const wchar_t* text, const std::vector<std::pair<std::wstring, std::wstring>>& replacements)
        : p_(text), replacements_(replacements) {}

    // Each top-level entry is an unquoted root name, then a braced key list. The loop ends when
    // next finds no token: at end of text ok_ is still true, after a token error it is false,
    // hence the return of ok_.
    bool script(std::vector<ComRegistrar::Root>& roots) {
        Token t;
        while (next(t)) {
            ComRegistrar::Root root;
            // The assignment inside the test both stores the handle and rejects names root_key
            // does not know, for which it returns null.
            if (t.quoted || !(root.root = root_key(t.text))) return false;
            if (!expect(L"{") || !keys(root.keys)) return false;
            roots.push_back(std::move(root));
        }
        return ok_;
    }

private:
    // Accepts the short or long spelling in any case; HKEY_CURRENT_CONFIG and others are not
    // listed and give null.
    static HKEY root_key(const std::wstring& name) {
        static const struct {
            const wchar_t* short_name;
            const wchar_t* long_name;
            HKEY key;
        } roots[] = {{L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                     {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                     {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                     {L"HKU", L"HKEY_USERS", HKEY_USERS}};
        for (const auto& r : roots)
            if (same_text(name, r.short_name) || same_text(name, r.long_name)) return r.key;
        return nullptr;
    }

    // Only unquoted tokens count as punctuation, so '}' in quotes is ordinary text.
    static bool is_punct(const Token& t, const wchar_t* p) { return !t.quoted && t.text == p; }

    // Key lines up to the closing brace.
    bool keys(std::vector<ComRegistrar::Key>& out) {
        Token t;
        while (next(t)) {
            if (is_punct(t, L"}")) return true;
            ComRegistrar::Key key;
            if (!key_line(t, key)) return false;
            out.push_back(std::move(key));
        }
        // Text ended before the closing brace, so unbalanced braces are a syntax error.
        return false;
    }

    // t is the line's first token, already consumed, and taken by value because it is reused as a
    // cursor. A line is an optional flag, a name, an optional "= s 'data'" default value, then an
    // optional braced block of val lines and child keys, e.g. "ForceRemove CLSID = s 'x' { val A =
    // s 'b' }".
    bool key_line(Token t, ComRegistrar::Key& key) {
        if (!t.quoted && same_text(t.text, L"NoRemove")) key.flag = ComRegistrar::FLAG_NO_REMOVE;
        if (!t.quoted && same_text(t.text, L"ForceRemove")) key.flag = ComRegistrar::FLAG_FORCE_REMOVE;
        // A flag word must be followed by a name; "NoRemove" as the last token fails.
        if (key.flag != ComRegistrar::FLAG_NONE && !next(t)) return false;
        if (!name(t)) return false;
        key.name = t.text;
        Token after;
        // End of text right after the name is accepted here; the caller then finds no closing
        // brace.
        if (!peek(after)) return true;
        if (is_punct(after, L"=")) {
            // peek only looked at the '=', so it is consumed here.
            next(after);
            ComRegistrar::Value value;
            if (!string_value(value.data)) return false;
            key.values.push_back(std::move(value));
            if (!peek(after)) return true;
        }
        // Any other token belongs to the next line or is the parent's closing brace, so it is left
        // unread.
        if (!is_punct(after, L"{")) return true;
        next(after);
        while (next(t)) {
            if (is_punct(t, L"}")) return true;
            // Only an unquoted val starts a named value; 'val' in quotes is a child key of that
            // name.
            if (!t.quoted && same_text(t.text, L"val")) {
                ComRegistrar::Value value;
                if (!next(t) || !name(t)) return false;
                value.name = t.text;
                if (!expect(L"=") || !string_value(value.data)) return false;
                key.values.push_back(std::move(value));
                continue;
            }
            ComRegistrar::Key child;
            if (!key_line(t, child)) return false;
            key.children.push_back(std::move(child));
        }
        return false;
    }

    // A quoted name may be any non-empty text; an unquoted one must not be a brace or '='. An
    // empty quoted '' is rejected too.
    bool name(const Token& t) const {
        return !t.text.empty() && (t.quoted || (t.text != L"{" && t.text != L"}" && t.text != L"="));
    }

    // Only the type marker s is accepted, so every value is a string: "s 'abc'" gives abc, while
    // any other marker fails.
    bool string_value(std::wstring& data) {
        Token t;
        if (!next(t) || t.quoted || !same_text(t.text, L"s")) return false;
        if (!next(t) || !t.quoted) return false;
        data = t.text;
        return true;
    }

    bool expect(const wchar_t* punct) {
        Token t;
        return next(t) && is_punct(t, punct);
    }

    // Only p_ is restored; if the look-ahead hits a token error, ok_ stays false and script still
    // fails.
    bool peek(Token& t) {
        const wchar_t* keep = p_;
        bool got = next(t);
        p_ = keep;
        return got;
    }

    // False at the end of the text or on a malformed token (then ok_ is false).
    bool next(Token& t) {
        while (*p_ && std::iswspace(*p_)) ++p_;
        // Only white space remained: no token, and ok_ is not touched.
        if (!*p_) return false;
        std::wstring raw;
        // A quote starts a quoted token, and in unquoted text a quote ends the token, so name'x'
        // reads as two tokens.
        t.quoted = *p_ == L'\'';
        if (t.quoted) {
            for (++p_;; ++p_) {
                if (!*p_) return fail();
                if (*p_ == L'\'') {
                    // A doubled quote keeps one quote and goes on: 'it''s' gives it's.
                    if (p_[1] != L'\'') break;
                    ++p_;
                }
                raw += *p_;
            }
            ++p_;
        } else {
            while (*p_ && !std::iswspace(*p_) && *p_ != L'\'') raw += *p_++;
        }
        // Replacement applies to quoted and unquoted tokens alike; a failed replacement clears ok_
        // through fail.
        return replace(raw, t.text) || fail();
    }

    // With MODULE mapped to C:\a.dll, "%MODULE%,1" gives "C:\a.dll,1" and "100%%" gives "100%"; a
    // lone % or an unknown name fails. Inserted text is not scanned again.
    bool replace(const std::wstring& raw, std::wstring& out) const {
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'%') {
                out += raw[i];
                continue;
            }
            size_t end = raw.find(L'%', i + 1);
            if (end == std::wstring::npos) return false;
            std::wstring name = raw.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += L'%';
            } else {
                const std::wstring* value = nullptr;
                for (const auto& r : replacements_)
                    if (same_text(r.first, name.c_str())) value = &r.second;
                if (!value) return false;
                out += *value;
            }
            i = end;
        }
        return true;
    }

    // Clears ok_ and yields false, so it can end a boolean expression.
    bool fail() { return ok_ = false; }

    const wchar_t* p_;
    const std::vector<std::pair<std::wstring, std::wstring>>& replacements_;
    bool ok_ = true;
};

HRESULT from_status(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// Writes each value as REG_SZ, with the size counting the closing NUL: "abc" is 4 characters, 8
// bytes. An empty name sets the default value. Stops at the first failure.
LSTATUS set_values(HKEY key, const std::vector<ComRegistrar::Value>& values) {
    for (const auto& v : values) {
        LSTATUS s = RegSetValueExW(key, v.name.empty() ? nullptr : v.name.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(v.data.c_str()),
                                   (DWORD)((v.data.size() + 1) * sizeof(wchar_t)));
        if (s != ERROR_SUCCESS) return s;
    }
    return ERROR_SUCCESS;
}

// Depth first: a ForceRemove key's old tree is deleted (a missing one is fine), the key is opened
// or created, its values are set, then its children; the first failure stops the rest, and the
// opened key is closed on every path.
HRESULT register_key(HKEY parent, const ComRegistrar::Key& k) {
    if (k.flag == ComRegistrar::FLAG_FORCE_REMOVE) {
        LSTATUS s = RegDeleteTreeW(parent, k.name.c_str());
        if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return from_status(s);
    }
    HKEY key = nullptr;
    LSTATUS s = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                nullptr, &key, nullptr);
    if (s != ERROR_SUCCESS) return from_status(s);
    HRESULT hr = from_status(set_values(key, k.values));
    for (size_t i = 0; SUCCEEDED(hr) && i < k.children.size(); ++i) hr = register_key(key, k.children[i]);
    RegCloseKey(key);
    return hr;
}

// A ForceRemove key goes with its whole tree, and its children are not visited. Otherwise the
// children are handled first; a NoRemove key then keeps itself and its values.
HRESULT unregister_key(HKEY parent, const ComRegistrar::Key& k) {
    if (k.flag == ComRegistrar::FLAG_FORCE_REMOVE) {
        LSTATUS s = RegDeleteTreeW(parent, k.name.c_str());
        return s == ERROR_FILE_NOT_FOUND ? S_OK : from_status(s);
    }
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    if (s == ERROR_FILE_NOT_FOUND) return S_OK;
    if (s != ERROR_SUCCESS) return from_status(s);
    // Removal goes on past a failure; the first one is reported.
    HRESULT hr = S_OK;
    for (const auto& child : k.children) {
        HRESULT child_hr = unregister_key(key, child);
        if (SUCCEEDED(hr)) hr = child_hr;
    }
    // Once the children are gone, any subkey still present is one the script did not remove.
    DWORD subkeys = 0;
    if (k.flag == ComRegistrar::FLAG_NONE &&
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys > 0) {
        // Someone else's keys lie below: leave the key, take back our values.
        for (const auto& v : k.values) RegDeleteValueW(key, v.name.empty() ? nullptr : v.name.c_str());
        RegCloseKey(key);
        return hr;
    }
    RegCloseKey(key);
    if (k.flag == ComRegistrar::FLAG_NONE) {
        // RegDeleteKeyW deletes only a key with no subkeys, which the query above did not find; a
        // failed query also ends here.
        s = RegDeleteKeyW(parent, k.name.c_str());
        if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND && SUCCEEDED(hr)) hr = from_status(s);
    }
    return hr;
}

}  // namespace

// Appended, not replaced; replacement happens while parsing, so names must be added before a
// script is run.
void ComRegistrar::AddReplacement(const std::wstring& name, const std::wstring& value) {
    m_replacements.emplace_back(name, value);
}

bool ComRegistrar::Parse(const wchar_t* script, std::vector<Root>& roots) const {
    // A null script reads as empty text: no roots, and the run succeeds without touching the
    // registry.
    Parser parser(script ? script : L"", m_replacements);
    return parser.script(roots);
}

HRESULT ComRegistrar::Run(const wchar_t* script, bool do_register) {
    std::vector<Root> roots;
    if (!Parse(script, roots)) return E_SYNTAX;
    HRESULT result = S_OK;
    for (const Root& root : roots) {
        for (const Key& key : root.keys) {
            HRESULT hr = do_register ? register_key(root.root, key) : unregister_key(root.root, key);
            if (FAILED(hr)) {
                // Registration stops at the first failing top-level key, leaving the keys already
                // written in place.
                if (do_register) return hr;
                if (SUCCEEDED(result)) result = hr;
            }
        }
    }
    return result;
}

HRESULT ComRegistrar::RegisterScript(const wchar_t* script) { return Run(script, true); }

HRESULT ComRegistrar::UnregisterScript(const wchar_t* script) { return Run(script, false); }

// The bytes are converted with the ANSI code page; a missing resource or an empty one gives a
// Win32 error, not E_SYNTAX.
HRESULT ComRegistrar::RunResource(HINSTANCE module, UINT id, const wchar_t* type, bool do_register) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    HGLOBAL loaded = LoadResource(module, found);
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    int size = (int)SizeofResource(module, found);
    if (!bytes || size <= 0) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    // The first call measures the wide length and the second converts; the byte count is explicit,
    // so no terminating NUL is needed in the resource.
    int n = MultiByteToWideChar(CP_ACP, 0, bytes, size, nullptr, 0);
    std::wstring script(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes, size, &script[0], n);
    // A resource may carry trailing NULs; the text ends at the first.
    script.resize(wcslen(script.c_str()));
    return Run(script.c_str(), do_register);
}
