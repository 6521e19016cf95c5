#pragma once
// Runs a registry script: keys under a root, each optionally flagged NoRemove
// or ForceRemove, with a default string value ("Key = s 'text'") and named
// ones ("val Name = s 'text'"), children in braces. Tokens are separated by
// white space; quoted texts double a quote to hold one; "%NAME%" is replaced
// from the replacement list (case-insensitive) and "%%" gives "%".
//
// Registering creates every key and sets its values, deleting a ForceRemove
// key's whole tree first. Unregistering deletes, children first, every key
// that is not NoRemove: a ForceRemove key with its tree, a plain key only
// when nothing the script does not name lies below it (else just the values
// the script names are removed). Missing keys are not an error. The whole
// script is read before the registry is touched, so a script with a syntax
// error changes nothing.
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

class ComRegistrar {
public:
    void AddReplacement(const std::wstring& name, const std::wstring& value);
    HRESULT RegisterScript(const wchar_t* script);
    HRESULT UnregisterScript(const wchar_t* script);
    // The script is resource id of the given type, text in the ANSI code page.
    HRESULT RunResource(HINSTANCE module, UINT id, const wchar_t* type, bool do_register);

    // A script that cannot be read.
    static constexpr HRESULT E_SYNTAX = (HRESULT)0x8007000D;  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA)

    struct Value {
        std::wstring name;  // empty: the key's default value
        std::wstring data;
    };
    enum Flag { FLAG_NONE, FLAG_NO_REMOVE, FLAG_FORCE_REMOVE };
    struct Key {
        std::wstring name;
        Flag flag = FLAG_NONE;
        std::vector<Value> values;
        std::vector<Key> children;
    };
    struct Root {
        HKEY root = nullptr;
        std::vector<Key> keys;
    };

private:
    HRESULT Run(const wchar_t* script, bool do_register);
    bool Parse(const wchar_t* script, std::vector<Root>& roots) const;

    std::vector<std::pair<std::wstring, std::wstring>> m_replacements;
};
