// Splits the updater's command line of -key=value entries into a table of keys
// (lower-cased, first occurrence wins) and values (kept exactly, quotes removed).
#pragma once
#include <map>
#include <string>

class CCmdLineParser {
  public:
    using Table = std::map<std::wstring, std::wstring>;

    explicit CCmdLineParser(const wchar_t* text = nullptr);
    virtual ~CCmdLineParser() = default;

    // A null text changes nothing; any other text replaces the table.
    void Parse(const wchar_t* text);
    Table::const_iterator Find(const std::wstring& key) const;
    bool Found(Table::const_iterator it) const { return it != values.end(); }
    // The key's value, or empty text when the key is absent.
    std::wstring Lookup(const std::wstring& key) const;

    const Table& Values() const { return values; }

  private:
    std::wstring ToKey(std::wstring key) const;
    void Add(const std::wstring& key, const std::wstring& value);

    std::wstring cmdLine;
    Table values;
    bool caseSensitive = false;
};
