// The usage text, line by line, so that each line is a message of its own for translators.
#include "ui/usage_text.h"

#include <QCoreApplication>
#include <QStringList>

namespace sorvanel {
namespace {

// An empty entry is an empty line. The colon after "1.选择词库" is the full-width "：".
constexpr const char* kUsageLines[] = {
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "使用说明:"),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "1.选择词库："),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "自带Good,Better,Best三种词库,数据量Good>Better>Best,质量Best>Better>Good."),
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "默认为Best词库."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "2.替换百分比:"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "假设文章中有100处可替换单词,选定100%即为全部替换,选定80%即替换80个."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "3.只替换首次出现:"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "如AA,BB,CC,AA"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "选中此项后,只有第一处AA会被替换."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "4.排除列表"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "为了保护你的关键词不被替换,可以在此设置需要跳过的单词,一行一个,"
                      "不要多加空格或其他字符."),
};

}  // namespace

QString UsageText() {
  QStringList lines;
  for (const char* line : kUsageLines) {
    lines << (*line ? QCoreApplication::translate("sorvanel::UsageText", line) : QString());
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace sorvanel
