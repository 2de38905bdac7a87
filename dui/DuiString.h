// The library's string: wide text, built from and compared with wide text.
#pragma once
#include <string>

class CDuiString {
  public:
    CDuiString() = default;
    // A null pointer gives the empty string, and since the constructor is not explicit, wide
    // literals convert by themselves.
    CDuiString(const wchar_t* text) : text_(text ? text : L"") {}
    CDuiString(const std::wstring& text) : text_(text) {}

    const wchar_t* GetData() const { return text_.c_str(); }
    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    const std::wstring& str() const { return text_; }

    // Null counts as empty text here as in the constructor, so a string built from a null pointer
    // compares equal to one.
    bool operator==(const wchar_t* other) const { return text_ == (other ? other : L""); }
    bool operator!=(const wchar_t* other) const { return !(*this == other); }
    bool operator==(const CDuiString& other) const { return text_ == other.text_; }

  private:
    std::wstring text_;
};
