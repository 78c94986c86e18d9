// A snap-fit clip: a cantilever arm standing on a base, a hook with a lead-in slope at its tip.
union() {
    cube([20, 10, 3]);
    translate([4, 1, 3]) cube([1.6, 8, 20]);
    translate([5.6, 1, 17]) rotate([90, 0, 0]) mirror([0, 0, 1])
        linear_extrude(height = 8) polygon([[0, 0], [1.4, 1.5], [1.4, 3], [0, 6]]);
}
