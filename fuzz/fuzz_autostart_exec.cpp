// Any program path: the autostart entry's Exec value, read back by the Desktop Entry rules (string
// escapes first, then the quoting of Exec), names exactly that program as one argument, on one line
// (after env when the path holds a %).
#include "FuzzCheck.h"
#include "platform/linux/XdgAutostartLoginItem.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// The escapes of a string value: \s \n \t \r \\ and nothing else.
std::optional<QString> unescapeString(const QString &value)
{
    QString result;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            result += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case 's':
            result += u' ';
            break;
        case 'n':
            result += u'\n';
            break;
        case 't':
            result += u'\t';
            break;
        case 'r':
            result += u'\r';
            break;
        case '\\':
            result += u'\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return result;
}

// One double-quoted argument of Exec: inside, " ` $ \ are taken after a backslash, %% is %, and no
// field code is allowed.
std::optional<QString> unquoteArgument(const QString &exec)
{
    if (exec.size() < 2 || !exec.startsWith(u'"') || !exec.endsWith(u'"'))
        return std::nullopt;
    QString result;
    for (qsizetype i = 1; i < exec.size() - 1; ++i) {
        const QChar c = exec[i];
        if (c == u'\\') {
            if (++i == exec.size() - 1)
                return std::nullopt;
            const QChar next = exec[i];
            if (next != u'"' && next != u'`' && next != u'$' && next != u'\\')
                return std::nullopt;
            result += next;
        } else if (c == u'%') {
            if (++i == exec.size() - 1 || exec[i] != u'%')
                return std::nullopt;
            result += u'%';
        } else if (c == u'"' || c == u'`' || c == u'$') {
            return std::nullopt;
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A path holds any bytes but NUL; Qt decodes it from the local 8-bit encoding (UTF-8).
    QString program = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    program.remove(QChar(u'\0'));

    const std::optional<QString> exec = XdgAutostartLoginItem::execValue(program);
    if (!exec) {
        FUZZ_CHECK(program.isEmpty() || program.contains(u'='));
        return 0;
    }
    FUZZ_CHECK(!exec->contains(u'\n') && !exec->contains(u'\r'));
    const std::optional<QString> unescaped = unescapeString(*exec);
    FUZZ_CHECK(unescaped);
    // A path with % in it is started through env (launchers look the program up before undoing %%).
    const QString env = QStringLiteral("env ");
    FUZZ_CHECK(unescaped->startsWith(env) == program.contains(u'%'));
    const std::optional<QString> argument
        = unquoteArgument(program.contains(u'%') ? unescaped->mid(env.size()) : *unescaped);
    FUZZ_CHECK(argument);
    FUZZ_CHECK(*argument == program);
    return 0;
}
