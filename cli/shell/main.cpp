#include <iostream>

int main()
{
    std::cout << "Kitsh - version 1.4.0+0.c695acf\n";
    return 0;
}
