// The text of a log area with its line index and its rows. Appends cost
// in proportion to the appended text, also for one endless line.
#pragma once

#include "sgr.h"
#include "textstore.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace fw {

// The code units are a SharedText (chunks of 64 Ki units, one byte each
// while they fit Latin-1): the log text indexes storage that a member may
// hold too, and takes units another handle appended to it without copying
// them. Lines break at CR LF, at a lone LF and at a lone CR; each line
// start costs two bytes.
//
// Rows: a line wider than the area wraps after a blank (space or tab) when
// the next word would not fit; a word wider than a whole row is broken at
// the row's end. Every unit takes one column of the fixed pitch, a tab
// advances to the next multiple of 8 columns of its row (at most to the
// row's end). Rows are laid out once as text comes in; a new width lays
// them out again, at once for a small text and otherwise in slices
// (continueWrap), keeping the old rows until the new ones are complete.
//
// Colour sequences (sgr.h) may be hidden: a layout that hides them gives a
// whole SGR sequence no column, so that coloured text takes the columns of
// what it shows. One that has not ended by the end of the text shows as
// text until its last unit comes.
class LogText {
public:
    static constexpr int kChunkBits = TextStore::kChunkBits;
    static constexpr qint64 kChunkSize = qint64(1) << kChunkBits;
    static constexpr qint64 kChunkMask = kChunkSize - 1;
    // Up to this size a new width is laid out at once.
    static constexpr qint64 kSyncWrapLimit = qint64(1) << 20;

    struct Line {
        qint64 index = 0;   // logical line number
        qint64 start = 0;   // first code unit
        qint64 end = 0;     // where the line break (or the text) begins
        qint64 next = -1;   // start of the next line, -1 for the last one
        int entry = 0;      // where its start is recorded
        int local = 0;
    };
    struct Row {
        qint64 index = 0;   // visual row number
        qint64 start = 0;   // first code unit
        qint64 end = 0;     // end of what it shows: a wrap or its line's end
        qint64 next = -1;   // start of the next row, -1 for the last one
        Line line;
        bool lastOfLine() const { return end == line.end; }
    };

    LogText();
    ~LogText();
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;

    void clear();
    void append(QStringView s);
    // When s begins with this text (it is this text's storage grown by
    // another handle, or holds the same units), indexes just the units of s
    // past size() and holds s's storage from then on; false, with nothing
    // changed, otherwise. Costs only the new units on the same storage.
    bool share(const SharedText& s);
    // The text becomes s, its storage shared.
    void reset(const SharedText& s);
    // Takes s's storage in place of its own when s holds the same units;
    // false, with nothing changed, when it does not.
    bool adopt(const SharedText& s);
    const SharedText& shared() const { return m_text; }

    qint64 size() const { return m_size; }
    char16_t at(qint64 pos) const;
    // Code units [from, to) appended to out.
    void copy(qint64 from, qint64 to, QString& out) const;
    QString mid(qint64 from, qint64 to) const;
    // Bytes held for the text (its whole store, shared or not), the line
    // index and the rows (not counting slack of the small bookkeeping
    // vectors).
    qint64 memoryUse() const;

    qint64 lineCount() const;
    Line line(qint64 index) const;
    Line lineAt(qint64 pos) const;   // the line whose [start, next) holds pos
    bool nextLine(Line& l) const;
    bool prevLine(Line& l) const;
    // Columns counted from the line's start, tabs unclipped: a line no
    // wider than a row takes one row.
    qint64 widthOf(const Line& l) const { return colAt(l, l.end); }
    qint64 colAt(const Line& l, qint64 pos) const { return colAt(l, pos, hidesSgr()); }
    qint64 posAtCol(const Line& l, qint64 col) const;

    // Rows of the current layout.
    qint64 columns() const;
    qint64 rowCount() const;
    Row rowAt(qint64 row) const;     // clamped to [0, rowCount())
    Row rowOf(qint64 pos) const;     // the row that shows pos (a line break: its line's last row)
    bool nextRow(Row& r) const;
    // Display column of the boundary pos in its row (start <= pos <= end).
    qint64 colInRow(const Row& r, qint64 pos) const;
    // First boundary at or after col, at most r.end.
    qint64 posInRow(const Row& r, qint64 col) const;
    // Rows before this one never change by appending.
    qint64 firstOpenRow() const;

    // Asks for rows `columns` wide. Returns true when they are in place;
    // false when the re-wrap runs in slices (continueWrap) and the old rows
    // stay until then.
    bool setColumns(qint64 columns);
    bool wrapPending() const { return m_pending != nullptr; }
    // Lays out the pending width for about budgetMs; true when it took effect.
    bool continueWrap(int budgetMs);
    void finishWrap();

    // Asks for rows that hide colour sequences, or show them as text; laid
    // out again as for a new width (see setColumns).
    bool setHideSgr(bool on);
    // Whether the current rows hide them.
    bool hidesSgr() const;
    // Units of the hidden sequence that starts at pos, 0 when none does
    // (or the rows hide none).
    int hiddenAt(qint64 pos) const { return hidesSgr() && at(pos) == 0x1B ? sgrLengthAt(pos) : 0; }
    // Length of the whole SGR sequence starting at pos, 0 when none does.
    int sgrLengthAt(qint64 pos) const;
    // Whether [from, to) holds an ESC.
    bool escIn(qint64 from, qint64 to) const;
    // The parser after all units before pos.
    SgrParser sgrBefore(qint64 pos) const;
    // The colours at pos; a painter that went through the units up to pos
    // tells what it found there, so that the next row starts from it.
    SgrState sgrStateAt(qint64 pos) const;
    void rememberSgr(qint64 pos, const SgrState& state) const { m_sgrHint = {pos, state}; }
    // An ESC near the end that may still begin a sequence, or -1.
    qint64 openSgr() const { return m_openEsc; }
    // Past a hidden sequence that covers pos (pos when none does).
    qint64 pastHiddenAt(qint64 pos) const;
    // The start of the hidden sequences that end at pos (pos when none do).
    qint64 hiddenBefore(qint64 pos) const;

private:
    struct Chunk;
    struct Entry;
    struct Layout;

    void pushStart(qint64 pos);
    void popStart();
    void finishLastLine();
    void fillLine(Line& l, int entry, int local) const;
    // Indexes the units of m_text from m_size on.
    void indexNew();
    template <typename T>
    void index(const T* src, qint64 n, qint64 pos, Chunk& ch);
    int entryOfChunk(qint64 chunk) const;
    qint64 linesBeforeChunk(qint64 chunk) const;
    bool tabIn(qint64 from, qint64 to) const;
    bool isBlank(qint64 pos) const;

    // Columns with hidden sequences (logtextsgr.cpp).
    qint64 colAt(const Line& l, qint64 pos, bool hide) const;
    qint64 hiddenColAt(const Line& l, qint64 pos) const;
    qint64 hiddenPosAtCol(const Line& l, qint64 col) const;
    qint64 hiddenFitEnd(qint64 rowStart, qint64 end, qint64 cols) const;
    // Whether the word from b shows no wider than a row (or ends the line).
    bool hiddenWordFits(qint64 b, qint64 end, qint64 cols) const;
    qint64 hiddenColInRow(const Row& r, qint64 pos) const;
    qint64 hiddenPosInRow(const Row& r, qint64 col) const;
    // Whether the columns of [from, to) need a look at each unit.
    bool slowIn(qint64 from, qint64 to, bool hide) const { return tabIn(from, to) || (hide && escIn(from, to)); }
    // After an append: a sequence that ended only now, and the chunk
    // columns and rows laid out while it still showed as text.
    void settleSgr();
    void startChunkSgr(qint64 chunk);

    // Layout (logrows.cpp).
    bool extend(Layout& lay, qint64 deadlineNs) const;
    bool wrapLine(Layout& lay, const Line& l, qint64 limit) const;
    qint64 fitEnd(qint64 rowStart, qint64 end, qint64 cols, bool hide) const;
    qint64 breakAt(qint64 rowStart, qint64 q, qint64 end, qint64 cols, bool hide) const;
    Row makeRow(qint64 index, qint64 start, const Line& l) const;

    SharedText m_text;
    std::vector<Chunk> m_chunks;   // what the index knows of each chunk
    std::vector<Entry> m_entries;
    qint64 m_size = 0;
    qint64 m_curCol = 0;       // width of the last line so far
    char16_t m_prev = 0;       // last unit appended
    std::unique_ptr<Layout> m_layout;
    std::unique_ptr<Layout> m_pending;
    bool m_wantHide = false;       // what the next layout does with colour sequences
    bool m_anyEsc = false;         // an ESC came since the text began
    qint64 m_openEsc = -1;         // an ESC at the end that may still begin a sequence
    mutable std::vector<SgrParser> m_sgrAtChunk;   // the parser at each chunk's start, as far as asked
    struct SgrHint {
        qint64 pos = -1;
        SgrState state;
    };
    mutable SgrHint m_sgrHint;
};

} // namespace fw
