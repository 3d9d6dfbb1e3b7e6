#include "cli/shell/TableFormatter.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "client/link/StrUtils.h"

namespace tableformatter {

namespace {

std::string collapseBlanks(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == ' ' && !result.empty() && result.back() == ' ') {
            continue;
        }
        result.push_back(c);
    }
    return result;
}

// Splits like a line reader: no line for empty text, and a final newline
// does not open one more line.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void trimOneBlank(std::string& line)
{
    if (!line.empty() && line.front() == ' ') {
        line.erase(0, 1);
    }
    if (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
}

// What a wrap keeps whole, and the terminal columns it takes.
struct Piece {
    std::string_view text;
    std::size_t columns;
};

bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The length of the escape that starts `text` ("\x" and two hex digits, or
// "\u" and four, as control characters are shown), or 0.
std::size_t escapeLength(std::string_view text)
{
    std::size_t digits = 0;
    if (varnel::str::startsWith(text, "\\x", varnel::str::Case::SENSITIVE)) {
        digits = 2;
    } else if (varnel::str::startsWith(text, "\\u", varnel::str::Case::SENSITIVE)) {
        digits = 4;
    } else {
        return 0;
    }
    const std::size_t length = 2 + digits;
    if (text.size() < length || !std::all_of(text.begin() + 2, text.begin() + length, isHexDigit)) {
        return 0;
    }
    return length;
}

// Splits a line into the pieces a wrap may put on different lines: an escape,
// or one character with the zero-width ones (combining marks, joiners) that
// follow it. No piece is wider than the column, so every wrapped line takes
// at least one piece: an escape wider than the column is split into its
// characters, and a character wider than it shows as a '?'.
std::vector<Piece> pieces(std::string_view line, std::size_t width)
{
    std::vector<Piece> result;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::string_view rest = line.substr(i);
        std::size_t length = escapeLength(rest);
        if (length == 0) {
            std::size_t invalidLength = 0;
            length = varnel::str::wellFormedUtf8Length(rest, invalidLength);
            length = length > 0 ? length : invalidLength;
        }
        const std::string_view text = rest.substr(0, length);
        const std::size_t columns = varnel::str::displayWidth(text);
        i += length;

        // A zero-width character joins the piece just before it in the line
        // (not a '?' that stands for a character).
        Piece* last = result.empty() ? nullptr : &result.back();
        if (columns == 0 && last != nullptr && last->text.data() + last->text.size() == text.data()) {
            last->text = std::string_view(last->text.data(), last->text.size() + length);
        } else if (columns <= width) {
            result.push_back(Piece{text, columns});
        } else if (text.front() == '\\') {
            for (std::size_t k = 0; k < text.size(); ++k) {
                result.push_back(Piece{text.substr(k, 1), 1});
            }
        } else {
            result.push_back(Piece{"?", 1});
        }
    }
    return result;
}

std::size_t columnsOf(const std::vector<Piece>& pieces, std::size_t begin, std::size_t end)
{
    std::size_t columns = 0;
    for (std::size_t i = begin; i < end; ++i) {
        columns += pieces[i].columns;
    }
    return columns;
}

std::string joined(const std::vector<Piece>& pieces, std::size_t begin, std::size_t end)
{
    std::string text;
    for (std::size_t i = begin; i < end; ++i) {
        text += pieces[i].text;
    }
    return text;
}

// Breaks at the last blank that still lets the line fit; a word longer than
// the width is cut hard, and what follows a hard cut keeps its leading blank.
// Widths are terminal columns, and a cut falls only between pieces: a wide
// character that does not fit in what is left of a line starts the next one.
void wrapLine(std::string_view line, std::size_t width, std::vector<std::string>& out)
{
    const std::vector<Piece> all = pieces(line, width);
    std::size_t first = 0;
    while (columnsOf(all, first, all.size()) > width) {
        std::size_t fits = first;  // end of the longest run of pieces that fits
        for (std::size_t used = 0; fits < all.size() && used + all[fits].columns <= width; ++fits) {
            used += all[fits].columns;
        }
        std::size_t blank = fits;
        while (blank > first + 1 && all[blank - 1].text != " ") {
            --blank;
        }
        if (blank > first + 1) {
            out.push_back(joined(all, first, blank - 1));
            first = blank;
        } else {
            out.push_back(joined(all, first, fits));
            first = fits;
        }
    }
    out.push_back(joined(all, first, all.size()));
}

// A line break lays out the cell; any other control character is shown as
// an escape, so that it cannot act on the terminal and the line is measured
// as it prints (ESC counted as a character would leave the column short).
std::vector<std::string> cellLines(const std::string& cell, std::size_t width)
{
    std::vector<std::string> wrapped;
    for (std::string& line : splitLines(collapseBlanks(cell))) {
        line = varnel::str::escapeControls(line);
        trimOneBlank(line);
        wrapLine(line, width, wrapped);
    }
    return wrapped;
}

std::vector<CellFormatter> centred(std::vector<CellFormatter> formats)
{
    for (CellFormatter& format : formats) {
        format.horizontalAlignment = HorizontalAlignment::Center;
        format.verticalAlignment = VerticalAlignment::Middle;
    }
    return formats;
}

// One write: text that other threads put on the same stream (notifications
// printed as they arrive) lands before or after the table, never inside it.
void writeWhole(std::ostream& out, const std::string& table)
{
    out.write(table.data(), static_cast<std::streamsize>(table.size()));
}

}  // namespace

std::vector<std::string> CellFormatter::formatCellContent(const std::vector<std::string>& lines,
                                                          std::size_t height) const
{
    std::vector<std::string> result(height, std::string(width, fill));
    const std::size_t spare = height >= lines.size() ? height - lines.size() : 0;

    std::size_t offset = 0;
    switch (verticalAlignment) {
    case VerticalAlignment::Middle: offset = spare / 2; break;
    case VerticalAlignment::Bottom: offset = spare; break;
    default: break;
    }

    for (std::size_t j = 0; j < lines.size() && offset + j < height; ++j) {
        const std::string& line = lines[j];
        const std::size_t length = varnel::str::displayWidth(line);
        const std::size_t pad = width > length ? width - length : 0;
        std::size_t before = 0;
        switch (horizontalAlignment) {
        case HorizontalAlignment::Left: before = 0; break;
        case HorizontalAlignment::Right: before = pad; break;
        default: before = pad / 2; break;  // an odd pad puts the extra fill after the text
        }
        result[offset + j] = std::string(before, fill) + line + std::string(pad - before, fill);
    }
    return result;
}

RowStream::RowStream()
    : initialPrecision(stream.precision()), initialWidth(stream.width())
{
}

void RowStream::takeCell()
{
    cells.push_back(stream.str());
    stream.clear();
    stream.str(std::string());
    stream.precision(initialPrecision);
    stream.width(initialWidth);
    stream.flags(stream.flags() & std::ios_base::floatfield);
}

TableFormatter::TableFormatter(const std::vector<CellFormatter>& formats)
    : columnCount(formats.size()), cellFormatters(formats), separators(formats.size() + 1, "|")
{
    if (columnCount == 0) {
        throw std::invalid_argument("A table needs at least one column");
    }
    for (const CellFormatter& format : cellFormatters) {
        if (format.width == 0) {
            throw std::invalid_argument("A table column needs a width of at least 1");
        }
    }
}

TableFormatter::TableFormatter(std::size_t columnCount, std::size_t width)
    : TableFormatter(std::vector<CellFormatter>(
          columnCount, CellFormatter{width, ' ', HorizontalAlignment::Left, VerticalAlignment::Top}))
{
}

void TableFormatter::addRow(const std::vector<std::string>& row)
{
    digestRowStream();
    if (row.size() != columnCount) {
        throw std::runtime_error("Number of columns does not match!");
    }
    rows.push_back(row);
}

void TableFormatter::addHorizontalLine(const char& c)
{
    std::vector<std::string> row;
    row.reserve(columnCount);
    for (const CellFormatter& format : cellFormatters) {
        row.emplace_back(format.width, c);
    }
    addRow(row);
}

void TableFormatter::digestRowStream()
{
    std::vector<std::string> pending = std::move(rowStream.cells);
    rowStream.cells.clear();
    rowStream.stream.str(std::string());
    rowStream.stream.clear();

    for (std::size_t first = 0; first < pending.size(); first += columnCount) {
        const std::size_t last = std::min(first + columnCount, pending.size());
        std::vector<std::string> row(pending.begin() + static_cast<std::ptrdiff_t>(first),
                                     pending.begin() + static_cast<std::ptrdiff_t>(last));
        row.resize(columnCount);
        addRow(row);
    }
}

std::string TableFormatter::toString()
{
    digestRowStream();
    std::string text;
    for (const std::vector<std::string>& row : rows) {
        std::vector<std::vector<std::string>> lines(columnCount);
        std::size_t height = 0;
        for (std::size_t i = 0; i < columnCount; ++i) {
            lines[i] = cellLines(row[i], cellFormatters[i].width);
            height = std::max(height, lines[i].size());
        }
        for (std::size_t i = 0; i < columnCount; ++i) {
            lines[i] = cellFormatters[i].formatCellContent(lines[i], height);
        }
        for (std::size_t k = 0; k < height; ++k) {
            text += separators[0];
            for (std::size_t i = 0; i < columnCount; ++i) {
                text += lines[i][k];
                text += separators[i + 1];
            }
            text += '\n';
        }
    }
    return text;
}

std::size_t TableFormatter::innerWidth() const
{
    std::size_t width = 0;
    for (const CellFormatter& format : cellFormatters) {
        width += format.width;
    }
    for (const std::string& separator : separators) {
        width += separator.size();
    }
    return width - 2;
}

std::string TableFormatter::fullWidthLine() const
{
    TableFormatter line(1, innerWidth());
    line.addHorizontalLine('=');
    return line.toString();
}

std::string TableFormatter::headerBlock(const std::vector<std::string>& headers) const
{
    TableFormatter block(centred(cellFormatters));
    if (!headers.empty()) {
        // Headers past the column count are not shown; missing ones stay empty.
        std::vector<std::string> row(headers.begin(),
                                     headers.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(headers.size(), columnCount)));
        row.resize(columnCount);
        block.addRow(row);
    }
    block.addHorizontalLine('=');
    return block.toString();
}

void TableFormatter::append(std::ostream& out, const std::string& title,
                            const std::vector<std::string>& headers)
{
    TableFormatter titleBlock(
        {CellFormatter{innerWidth(), ' ', HorizontalAlignment::Center, VerticalAlignment::Middle}});
    titleBlock.addHorizontalLine('=');
    titleBlock.addRow({title});
    titleBlock.addHorizontalLine('=');
    writeWhole(out, titleBlock.toString() + headerBlock(headers) + toString() + fullWidthLine());
}

void TableFormatter::appendHeader(std::ostream& out, const std::vector<std::string>& headers)
{
    writeWhole(out, fullWidthLine() + headerBlock(headers) + toString() + fullWidthLine());
}

}  // namespace tableformatter
