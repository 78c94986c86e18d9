// Parts that touch at a corner only: two cubes meeting corner to corner, and a pyramid standing on
// its tip in the middle of the first cube's top.
cube(10);
translate([10, 10, 10]) cube(10);
translate([5, 5, 10]) polyhedron(points = [[0, 0, 0], [-4, -4, 6], [4, -4, 6], [4, 4, 6], [-4, 4, 6]],
                                 faces = [[0, 2, 1], [0, 3, 2], [0, 4, 3], [0, 1, 4], [1, 2, 3, 4]]);
