#pragma once
// Date-times as the plant's database and the program compare them: days since
// 1899-12-30 in local time, the fraction being the time of day.

using TDateTime = double;
