// The lines of the plot's parse rules against what they give: one table
// for the parse test and for the manual's list (the test checks that the
// manual shows every line of it as given here).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct ParseCase {
    QString shown;     // the input as the manual shows it
    QByteArray bytes;  // what arrives; a case without its own line end gets LF
    QString parse;     // name=value of each series, " | " between rows, "-" for none
    QString counted;   // what the window counts, "" for nothing
    QStringList fields = {};  // a choice of fields
    QString pattern = {};     // a pattern for lines of another shape
    QByteArray later = {};    // the rest of the line, in an arrival of its own
};

inline QByteArray Fields(int n)
{
    QByteArray line;
    for (int i = 1; i <= n; ++i)
        line += QByteArray::number(i) + (i < n ? "," : "");
    return line;
}

inline std::vector<ParseCase> ParseCases()
{
    return {
        {"12.5,3,-7", "12.5,3,-7", "1=12.5 2=3 3=-7", ""},
        {"12.5 3<TAB>-7;8", "12.5 3\t-7;8", "1=12.5 2=3 3=-7 4=8", ""},
        {"temp=21.5 hum:40", "temp=21.5 hum:40", "temp=21.5 hum=40", ""},
        {"t: 3.1e2", "t: 3.1e2", "t=310", ""},
        {"x = 5", "x = 5", "x=5", ""},
        {"ADC 12 34 mV", "ADC 12 34 mV", "1=12 2=34", ""},
        {"12.5 temp=3 7", "12.5 temp=3 7", "1=12.5 temp=3 2=7", ""},
        {"3.3V", "3.3V", "1=3.3", ""},
        {"temp=21.5C;hum=40%", "temp=21.5C;hum=40%", "temp=21.5 hum=40", ""},
        {"3,14", "3,14", "1=3 2=14", ""},
        {"+4 .5 5. 1e5x", "+4 .5 5. 1e5x", "1=4 2=0.5 3=5 4=100000", ""},
        {"-0", "-0", "1=0", ""},
        {"NaN", "NaN", "-", "non-finite 1, no number 1"},
        {"1,nan,3", "1,nan,3", "1=1 3=3", "non-finite 1"},
        {"inf -Infinity", "inf -Infinity", "-", "non-finite 2, no number 1"},
        {"1e400", "1e400", "-", "non-finite 1, no number 1"},
        {"1e39 2", "1e39 2", "2=2", "non-finite 1"},
        {"1e-400", "1e-400", "1=0", ""},
        {"info: boot", "info: boot", "-", "no number 1"},
        {"- . e5 x=", "- . e5 x=", "-", "no number 1"},
        {"12:30:45 v=3", "12:30:45 v=3", "1=12 v=3", ""},
        {"0x1F", "0x1F", "1=0", ""},
        {"a=1 a=2", "a=1 a=2", "a=1", "dropped 1"},
        {"1,2,...,20", Fields(20), "1=1 2=2 3=3 4=4 5=5 6=6 7=7 8=8 9=9 10=10 11=11 12=12 13=13 14=14 15=15 16=16",
         "dropped 4"},
        {"1,2,...,10000", Fields(10000),
         "1=1 2=2 3=3 4=4 5=5 6=6 7=7 8=8 9=9 10=10 11=11 12=12 13=13 14=14 15=15 16=16", "dropped 9984"},
        {"(bytes 01 02 ff fe 00 7f)", QByteArray("\x01\x02\xff\xfe\x00\x7f", 6), "-", "no number 1"},
        {"(bytes 31 00 32)", QByteArray("1\0" "2", 3), "1=1", ""},
        {"1\\r2\\n3\\r\\n4\\n\\r5\\n", "1\r2\n3\r\n4\n\r5\n", "1=1 | 1=2 | 1=3 | 1=4 | 1=5", "no number 1"},
        {"12.5,3 (then, arriving later) 4", "12.5,3", "1=12.5 2=34", "", {}, {}, "4"},
        {"(70 000 digits, no line end) \\n7\\n", QByteArray(70000, '1') + "\n7\n", "1=7", "too long 1"},
        {"[fields 2,temp] 1 2 3 temp=4 hum=5", "1 2 3 temp=4 hum=5", "2=2 temp=4", "", {"2", "temp"}},
        {"[pattern T=(\\S+) P=(\\S+)] T=21.5C P=1013hPa", "T=21.5C P=1013hPa", "1=21.5 2=1013", "", {},
         "T=(\\S+) P=(\\S+)"},
        {"[pattern (?<volt>[\\d.]+)V] bat 3.7V ok", "bat 3.7V ok", "volt=3.7", "", {}, "(?<volt>[\\d.]+)V"},
        {"[pattern \\d+ms] took 12ms of 50", "took 12ms of 50", "1=12", "", {}, "\\d+ms"},
        {"[pattern T=(\\S+)] P=1013", "P=1013", "-", "no number 1", {}, "T=(\\S+)"},
    };
}
