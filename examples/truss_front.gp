# The front that truss_design writes. Call with
#   gnuplot -e "csv='front.csv'; png='front.png'" truss_front.gp
set datafile separator ','
set terminal pngcairo size 700,500 font 'sans,10'
set output png
set title 'Two-bar truss: volume against stress'
set xlabel 'volume (m^3)'
set ylabel 'larger stress (kPa)'
set grid
plot csv skip 1 using 1:2 with points pt 7 ps 0.8 lc rgb '#08306b' title 'non-dominated designs'
