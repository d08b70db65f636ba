# Convergence plot from the CSV of convergence_csv.hpp. Call with
#   gnuplot -e "csv='run.csv'; png='run.png'" convergence.gp
# and logscale=1 in the -e string for a logarithmic score axis.
# Left: every tribe's best and the all-time best; right: tribe 0's best,
# mean and worst, the spread that selection works on.
set datafile separator ','
stats csv using 2 skip 1 nooutput
tribes = int(STATS_max) + 1

set terminal pngcairo size 1100,460 font 'sans,10'
set output png
set multiplot layout 1,2
set xlabel 'generation'
set ylabel 'score'
set grid
set xrange [0:*]
if (exists("logscale") && logscale) set logscale y
set key outside top center horizontal maxrows 1

set title 'Best score per tribe'
plot for [t=0:tribes-1] csv skip 1 every tribes::t using 1:3 with lines lw 1.5 \
       title sprintf('tribe %d', t), \
     csv skip 1 every tribes using 1:7 with lines lw 3 lc rgb 'black' dt 2 title 'all-time best'

set title 'Tribe 0: best, mean and worst'
plot csv skip 1 every tribes using 1:5:3 with filledcurves lc rgb '#c6dbef' title 'worst to best', \
     csv skip 1 every tribes using 1:4 with lines lw 2 lc rgb '#d94801' title 'mean', \
     csv skip 1 every tribes using 1:3 with lines lw 1.5 lc rgb '#08306b' title 'best'
unset multiplot
