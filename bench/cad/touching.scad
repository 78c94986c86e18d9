// Two blocks that touch along one vertical edge only: the edge is shared by four facets.
cube([20, 20, 10]);
translate([20, 20, 0]) cube([20, 20, 10]);
