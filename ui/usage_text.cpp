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
                      "自带Good,Better,Best,SynContent四种词库,数据量Good>Better>Best,"
                      "质量Best>Better>Good;SynContent是另一种格式的词库."),
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "默认为Best词库."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "2.替换百分比:"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "假设文章中有100处可替换单词,选定100%即为全部替换,选定80%即替换80个."),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "勾选按语境选词时,百分比保留最合语境的替换:选定40%即只保留100%时那些替换中"
                      "把握最大的40%,替换更少但更稳妥;不勾选时按百分比随机选词."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "3.只替换首次出现:"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "如AA,BB,CC,AA"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "选中此项后,只有第一处AA会被替换."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "4.保留专有名词:"),
    QT_TRANSLATE_NOOP(
        "sorvanel::UsageText",
        "句中大写开头的词、全大写的词、含数字的词、网址、邮箱、@用户名和#标签保持原样."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "5.按语境选词:"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "用语言模型(Debian软件包pocketsphinx-en-us)按句子选择最合适的替换词;"
                      "没有模型时此项不可用.\"模型…\"选择读整个句子、更好地分辨词义的掩码语言模型"
                      "(默认distilbert/distilbert-base-uncased,约268MB,首次用到时提议下载),"
                      "或者不用它;它不在缓存中时只用三元语言模型."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "6.排除列表"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "为了保护你的关键词不被替换,可以在此设置需要跳过的单词,一行一个,"
                      "不要多加空格或其他字符.一个词也保护它的各种词形(复数、动词变化、比较级,"
                      "如adult也保护adults);只想保护某一个词形时,在行首加=(如=adult)."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "7.文件:"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "用\"打开…\"(Ctrl+O)或把文件拖到上方的编辑框来载入文章;UTF-8和"
                      "Windows-1252编码的文本都能读取,Ctrl+Z可撤销.右键菜单里有最近打开的文件."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "8.结果:"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "蓝色的词是替换过的.\"复制结果\"复制全部输出;输出区的右键菜单可以另存为、"
                      "复制为Spintax(每个替换处写成{原词|替换词|...})或生成多个版本"
                      "(每个版本从Spintax中重新抽取,保存为文章名.1.txt、文章名.2.txt...)."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "9.按键:"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "Ctrl+Enter或F5开始替换;Tab切换到下一个控件,Ctrl+Tab输入制表符;"
                      "Ctrl+Z撤销,Ctrl+Y重做."),
    "",
    QT_TRANSLATE_NOOP("sorvanel::UsageText", "10.检查替换:"),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "替换后点击蓝色的词,菜单里先是原词(恢复原词),再是本次可选的词"
                      "(开启按语境选词时附把握),其余同义词在\"其他同义词…\"里."),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "也可把光标放在词中按菜单键、Shift+F10或小键盘Enter;"
                      "右键点击词库认识的任何词也可换掉它."),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "鼠标停在蓝色词上显示原词和把握;把握低的替换带波浪线."
                      "F8/Shift+F8跳到下一个/上一个替换,Ctrl+F8先跳把握低的."),
    QT_TRANSLATE_NOOP("sorvanel::UsageText",
                      "每次选择可用Ctrl+Z撤销、Ctrl+Y重做,状态栏显示替换处数和改动比例."
                      "复制、另存为、复制为 Spintax和生成多个版本都按你改过的文本."),
};

}  // namespace

// Builds the text afresh on each call: the table keeps only the source strings, since
// QT_TRANSLATE_NOOP marks a literal for the translators' tools and translates nothing itself. The
// lookup happens here, so the result follows the translators installed at the time of the call,
// and a string obtained earlier keeps its old language. A line without a translation comes back as
// its Chinese source.
QString UsageText() {
  QStringList lines;
  // Table order is the order on screen. The section numbers are part of the literals, so moving or
  // inserting a section means renumbering the later ones by hand, and each edited literal is a new
  // message that needs its translation again.
  for (const char* line : kUsageLines) {
    // The context must stay the same string as in the table's macros: with another one the lookup
    // finds nothing and the line stays in Chinese. An empty entry has the terminating zero as its
    // first character, so it skips the lookup and adds an empty string, which still counts as a
    // line.
    lines << (*line ? QCoreApplication::translate("sorvanel::UsageText", line) : QString());
  }
  // The separator goes between entries only, so the text ends without a line break. The first
  // three entries, a heading, an empty one and a heading, give "使用说明:\n\n1.选择词库：", where the two
  // breaks in a row are the blank line.
  return lines.join(QLatin1Char('\n'));
}

}  // namespace sorvanel
