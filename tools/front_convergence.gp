# Convergence plot of an NSGA run from the front CSV of convergence_csv.hpp
# (write_front_csv_*). Call with
#   gnuplot -e "csv='run.csv'; png='run.png'" front_convergence.gp
# and logscale=1 in the -e string for a logarithmic hypervolume axis.
# Left: the hypervolume of the front; right: the front's size and the
# feasible members, what survival works with.
set datafile separator ','
set terminal pngcairo size 1100,460 font 'sans,10'
set output png
set multiplot layout 1,2
set xlabel 'generation'
set grid
set xrange [0:*]
set key outside top center horizontal maxrows 1

set title 'Hypervolume of the front'
set ylabel 'hypervolume'
if (exists("logscale") && logscale) set logscale y
plot csv skip 1 using 1:4 with lines lw 2 lc rgb '#08306b' title 'hypervolume'
unset logscale y

set title 'Front size and feasible members'
set ylabel 'chromosomes'
set yrange [0:*]
set offsets 0, 0, graph 0.05, 0
plot csv skip 1 using 1:2 with lines lw 2 lc rgb '#d94801' title 'front size', \
     csv skip 1 using 1:3 with lines lw 1.5 lc rgb '#41ab5d' dt 2 title 'feasible'
unset multiplot
