#pragma once
// The three quantities the fields show, and the value of one of them in anything that holds all
// three (a machine's reading, a minute of a history).

enum class TQuantity { Temperature, RH, AbsHumidity };

template <typename TValues> double QuantityOf(const TValues& Values, TQuantity Which) {
    switch (Which) {
    case TQuantity::Temperature:
        return Values.Temperature;
    case TQuantity::RH:
        return Values.RH;
    case TQuantity::AbsHumidity:
        break;
    }
    return Values.AbsHumidity;
}
