#pragma once

#include <QString>
#include <array>

namespace core {
class TDM1;
}

// The rows of 操作员: who may log in and which commands each may use.
namespace operators {

// Flags 1 to 26 are the columns of 操作员; the later ones (stored value,
// packages, import and personal data) are rows of 操作员权限.
inline constexpr int kColumnFlags = 26;
inline constexpr int kFlagCount = 42;
using Flags = std::array<bool, kFlagCount>; // flag n at index n - 1

// The flags of `number` as stored (all off for no such operator).
Flags storedFlags(core::TDM1 &dm, const QString &number);

// The caption of flag n's box (1-based).
QString flagCaption(int flag);
// Flags whose commands the main window keeps hidden: their boxes are hidden too.
bool flagHidden(int flag);

struct Operator {
    QString number;
    QString name;
    QString password; // as stored: core::passwords::hash() of what was typed (plain text is hashed first)
    Flags flags{};
};

// An operator as stored; found is false when there is no such row.
struct Loaded {
    bool found = false;
    Operator op;
};
Loaded load(core::TDM1 &dm, const QString &number);

// Steps to run inside the caller's transaction.
// Refused with "此编号已经存在！" when the number is taken (letters compare
// without case, as at login).
void addSteps(core::TDM1 &dm, const Operator &op);
// Rewrites the row of `handedNumber`; refused when that row is gone.
void changeSteps(core::TDM1 &dm, const QString &handedNumber, const Operator &op);
// Returns whether a row was deleted.
bool deleteSteps(core::TDM1 &dm, const QString &number);
// The operator's own password (stored form, as Operator::password); refused
// when that row is gone.
void passwordSteps(core::TDM1 &dm, const QString &number, const QString &password);
// A login that passed, as the logged-in operator: the log's entry, and the
// stored password replaced by `upgraded` (core::passwords::upgraded) unless
// that is empty or the row changed since it was read as `stored`.
void loginSteps(core::TDM1 &dm, const QString &number, const QString &stored, const QString &upgraded);

// After five wrong passwords in a row an operator waits before each further
// try: 1 s, 2 s, 4 s, ... at most 60 s, counted from the last failure.
inline constexpr int kFreeTries = 5;
inline constexpr int kLongestWait = 60;
int loginWaitSeconds(int failures);

QString duplicateNumberText();
QString operatorGoneText();

} // namespace operators
