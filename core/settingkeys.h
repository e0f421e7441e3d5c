#pragma once

#include <QString>

namespace core {

// A key of the settings file with the default each of its readers applies
// when the key is missing. Some keys have two readers with different
// defaults (the screen shows a store name, a raw receipt prints none).
struct TextSetting {
    const char16_t *key;
    const char16_t *onScreen;   // start-up and the store settings window
    const char16_t *onReceipt;  // receipt printing and the printer test page
};

struct FlagSetting {
    const char16_t *key;
    bool byDefault;
};

// Every key of section "程序参数" of myini.ini, declared once.
namespace setting {
inline constexpr TextSetting StoreName{u"店铺名称", u"青禾国医养生馆", u""};
inline constexpr TextSetting Slogan{u"广告语", u"", u""};
// On screen an empty or missing picture means the program folder's image/001.bmp.
inline constexpr TextSetting Background{u"背景图片", u"", u""};
inline constexpr TextSetting Port{u"打印端口", u"lpt1", u""};
inline constexpr TextSetting Footer{u"小票尾", u"欢迎您再次光临！", u""};
// "0": raw text to the POS printer; "1": the receipt template. The store
// settings window shows the POS printer when missing, printing uses the template.
inline constexpr TextSetting Printer{u"打印机", u"0", u"1"};
inline constexpr FlagSetting PrintReceipts{u"打印小票", false};
inline constexpr FlagSetting Reminder{u"提醒", true};
// Shows, from the next start, the commands the main window keeps hidden
// (and their flag boxes in the operator editors). Off when missing.
inline constexpr FlagSetting ShowHiddenCommands{u"显示隐藏功能", false};
} // namespace setting

inline QString keyOf(const TextSetting &s) { return QString::fromUtf16(s.key); }
inline QString keyOf(const FlagSetting &s) { return QString::fromUtf16(s.key); }
inline QString screenDefault(const TextSetting &s) { return QString::fromUtf16(s.onScreen); }
inline QString receiptDefault(const TextSetting &s) { return QString::fromUtf16(s.onReceipt); }

} // namespace core
