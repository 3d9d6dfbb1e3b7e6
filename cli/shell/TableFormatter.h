#pragma once

#include <cstddef>
#include <cstdint>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tableformatter {

enum class HorizontalAlignment : std::int32_t { Left = 0, Center = 1, Right = 2 };

enum class VerticalAlignment : std::int32_t { Top = 0, Middle = 1, Bottom = 2 };

// Format of one column. Built in field order: {width, ' ', horizontal, vertical}.
struct CellFormatter {
    std::size_t width;  // text width in terminal columns, separators not included
    char fill;
    HorizontalAlignment horizontalAlignment;
    VerticalAlignment verticalAlignment;

    // Places a cell's (already wrapped) lines into `height` lines of exactly
    // `width` columns; a line wider than that is kept whole.
    std::vector<std::string> formatCellContent(const std::vector<std::string>& lines,
                                               std::size_t height) const;
};

// Collects streamed values as pending cells. Every value becomes one cell;
// stream manipulators apply to the next value only, except the floating-point
// notation (fixed, scientific) which stays in force.
struct RowStream {
    std::vector<std::string> cells;
    std::stringstream stream;
    std::streamsize initialPrecision;
    std::streamsize initialWidth;

    RowStream();

    template <typename T>
    RowStream& operator<<(T value)
    {
        stream << value;
        takeCell();
        return *this;
    }

    RowStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        manipulator(stream);
        return *this;
    }

private:
    void takeCell();
};

class TableFormatter {
public:
    // One column per format, separated and framed by "|".
    // Throws std::invalid_argument for no column or a column of width 0,
    // which could never be laid out.
    explicit TableFormatter(const std::vector<CellFormatter>& formats);
    // `columnCount` columns of `width` characters, left and top aligned.
    TableFormatter(std::size_t columnCount, std::size_t width);

    template <typename T>
    RowStream& operator<<(const T& value)
    {
        return rowStream << value;
    }

    RowStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        return rowStream << manipulator;
    }

    // Throws std::runtime_error "Number of columns does not match!" when the
    // row does not hold exactly one cell per column.
    void addRow(const std::vector<std::string>& row);
    // A rule row: each column filled with `c` over its whole width.
    void addHorizontalLine(const char& c);
    // Turns the pending streamed cells into rows, the last one padded with
    // empty cells.
    void digestRowStream();

    // A line break in a cell starts a new line of the cell; any other control
    // character is written as an escape such as \x1b (varnel::str::escapeControls).
    // Cells wrap at terminal columns (varnel::str::displayWidth) and never
    // inside an escape or a character.
    std::string toString();

    // Title block, header block, the rows and a closing full-width line,
    // written to `out` in one piece.
    void append(std::ostream& out, const std::string& title,
                const std::vector<std::string>& headers);
    // The same without the title block.
    void appendHeader(std::ostream& out, const std::vector<std::string>& headers);

private:
    std::size_t innerWidth() const;
    std::string headerBlock(const std::vector<std::string>& headers) const;
    std::string fullWidthLine() const;

    std::size_t columnCount;
    std::vector<CellFormatter> cellFormatters;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> separators;
    RowStream rowStream;
};

}  // namespace tableformatter
